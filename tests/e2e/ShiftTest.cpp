// As people run the flasher: the same device again and again, a station for
// a whole shift, units that end together, retries on units that left or were
// swapped, and limits that only an ordinary user meets.
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "FlashFixture.h"
#include "Interrupt.h"

namespace brennix::test {
namespace {

QByteArray ReadWhole(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Points `link` at `target` in one step, as a new unit in the same slot; the
// new link is made beside the slot's folder, where no pattern looks.
bool Repoint(const QString& link, const QString& target) {
    const QString fresh = QFileInfo(link).absolutePath() + "/../swapping";
    QFile::remove(fresh);
    return QFile::link(target, fresh) && std::rename(QFile::encodeName(fresh).constData(),
                                                     QFile::encodeName(link).constData()) == 0;
}

// The port stays as the flasher found it: a second update on the device
// that stayed plugged in works too, for an ordinary user as for root.
TEST_F(SimFlash, TwoUpdatesInARowOnOneDevice) {
    const QString img = MakeImage(1000);
    const QString port = StartSim();
    for (int round = 1; round <= 2; ++round) {
        const FlashRun run = FlashApart({"--port", port, "--image", img});
        EXPECT_EQ(run.exitCode, 0) << "round " << round << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.endsWith("Update OK\n")) << run.out.toStdString();
    }
    EXPECT_EQ(Requests(Log()).count("F2"), 2);
}

// No thread for a unit (a user's process limit): that unit's failure record,
// while the others are updated and the program ends as usual.
TEST_F(SimLine, AUnitWithoutAThreadEndsWithARecordNotAnAbort) {
    const QString img = MakeImage(1000);
    const QStringList ports = StartSims({{}, {}, {}});
    QProcess flash;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("LD_PRELOAD", BRENNIX_THREAD_LIMIT_PRELOAD);
    // The output's writer and two units; the third unit gets no thread.
    env.insert("BRENNIX_THREADS_ALLOWED", "3");
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
    flash.setProcessEnvironment(env);
    flash.start(BRENNIX_FLASH_EXE, ports + QStringList{"--image", img, "--json"});
    ASSERT_TRUE(flash.waitForFinished(60000));
    ASSERT_EQ(flash.exitStatus(), QProcess::NormalExit) << "the program aborted";
    EXPECT_EQ(flash.exitCode(), 1);
    const auto records = Records(QString::fromUtf8(flash.readAllStandardOutput()));
    ASSERT_EQ(records.size(), 3u) << flash.readAllStandardError().toStdString();
    EXPECT_TRUE(For(records, sims[0]->Port())["ok"].toBool());
    EXPECT_TRUE(For(records, sims[1]->Port())["ok"].toBool());
    const QJsonObject refused = For(records, sims[2]->Port());
    EXPECT_FALSE(refused["ok"].toBool());
    EXPECT_EQ(refused["step"].toString(), "start");
    EXPECT_EQ(refused["message"].toString(),
              "The unit could not be started: Resource temporarily unavailable");
    EXPECT_TRUE(sims[2]->Requests().isEmpty()) << "nothing reached the unit without a thread";
}

// No thread for the output or the log: nothing is begun, and the exit code is
// one of its own, which a service manager may try again.
TEST_F(SimLine, NoThreadForTheWritersIsAStartFailure) {
    const QString img = MakeImage(1000);
    const QStringList ports = StartSims({{}});
    struct Case {
        const char* allowed;
        QStringList extra;
        const char* what;
    };
    for (const Case& c : {Case{"0", {}, "the thread that writes the output could not be made"},
                          Case{"1",
                               {"--log", dir.filePath("line.jsonl")},
                               "the thread that writes the log could not be made"}}) {
        SCOPED_TRACE(c.what);
        QProcess flash;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LD_PRELOAD", BRENNIX_THREAD_LIMIT_PRELOAD);
        env.insert("BRENNIX_THREADS_ALLOWED", c.allowed);
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":verify_asan_link_order=0");
        flash.setProcessEnvironment(env);
        flash.start(BRENNIX_FLASH_EXE, ports + QStringList{"--image", img} + c.extra);
        ASSERT_TRUE(flash.waitForFinished(60000));
        ASSERT_EQ(flash.exitStatus(), QProcess::NormalExit) << "the program aborted";
        const QString err = QString::fromUtf8(flash.readAllStandardError());
        EXPECT_EQ(flash.exitCode(), 5) << err.toStdString();
        EXPECT_TRUE(err.contains(QString("cannot start: ") + c.what)) << err.toStdString();
        EXPECT_TRUE(err.contains("no unit was begun")) << err.toStdString();
        EXPECT_TRUE(sims[0]->Requests().isEmpty()) << "a unit was begun";
    }
}

// Eight units end together on a log that has room for some of their records:
// every line in it is whole, none torn, none glued to the next.
TEST_F(SimLine, ManyUnitsEndingTogetherOnAFullDiskTearNoLine) {
    if (!IsRoot()) GTEST_SKIP() << "a small file system needs root to mount";
    const QString small = dir.filePath("small");
    ASSERT_TRUE(QDir(dir.path()).mkdir("small"));
    const QByteArray path = QFile::encodeName(small);
    if (::mount("tmpfs", path.constData(), "tmpfs", 0, "size=8k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    struct Unmount {
        QByteArray path;
        ~Unmount() { ::umount(path.constData()); }
    } unmount{path};
    const QString img = MakeImage(512);  // two pages
    const QStringList ports = StartSims(std::vector<QStringList>(8));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const QString log = small + "/line.jsonl";
        QFile::remove(log);
        // Room for about three records of the eight.
        const QByteArray earlier = QByteArray(8192 - 3 * 620, 'x').append('\n');
        QFile f(log);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlier);
        f.close();
        const FlashRun run = FlashApart(ports + QStringList{"--image", img, "--log", log});
        EXPECT_EQ(run.exitCode, 4) << "records were lost: " << run.err.toStdString();
        const QByteArray kept = ReadWhole(log);
        ASSERT_TRUE(kept.startsWith(earlier));
        const QByteArray added = kept.mid(earlier.size());
        EXPECT_FALSE(added.contains('\0')) << "a rollback left a hole";
        EXPECT_TRUE(added.isEmpty() || added.endsWith('\n')) << added.toStdString();
        for (const QByteArray& line : added.split('\n')) {
            if (line.isEmpty()) continue;
            EXPECT_TRUE(QJsonDocument::fromJson(line).isObject()) << line.toStdString();
        }
    }
}

// --retries on a unit that received pages and then went away: the unit
// failed, it is not a fixture fault, and its last record says how far it got.
TEST_F(SimLine, ARetryOnAUnitThatLeftIsAFailedUnit) {
    const QString img = MakeImage(3000);  // 12 pages
    // Through a link the simulator takes away when it goes: the number of its
    // pseudo-terminal may be another test's device by the time of the retry.
    const QString slot = dir.filePath("unit");
    SimDevice unit({"F9#5:vanish"}, slot);
    const FlashRun run = FlashApart({"--port", slot, "--image", img, "--json", "--retries", "1"});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const auto records = Records(run.out);
    ASSERT_EQ(records.size(), 2u) << run.out.toStdString();
    const QJsonObject last = For(records, slot, 2);
    EXPECT_TRUE(last["final"].toBool());
    EXPECT_FALSE(last["ok"].toBool());
    EXPECT_EQ(last["step"].toString(), "write");
    EXPECT_EQ(last["pages"].toInt(), 4);
    EXPECT_EQ(last["cpu_id"].toString(), "531C8A2F");
}

// A retry that meets another CPU identifier has met another unit, swapped in
// under the same name: the first unit ends failed, and the new one is never
// written as the old one's retry. A station takes it as a new unit.
struct SwapCase {
    const char* name;
    bool watch;
};
class UnitSwappedDuringARetry : public SimLine, public ::testing::WithParamInterface<SwapCase> {};

TEST_P(UnitSwappedDuringARetry, IsAnotherUnit) {
    const QString img = MakeImage(3000);
    ASSERT_TRUE(QDir(dir.path()).mkdir("fixture"));
    const QString slot = dir.filePath("fixture/unit1");
    SimDevice first({"F9#5:vanish"}, {}, {"--cpu-id", "AAAAAAAA"});
    SimDevice second({}, {}, {"--cpu-id", "BBBBBBBB"});
    ASSERT_TRUE(Repoint(slot, first.Port()));

    QStringList args = {"--image", img, "--json", "--retries", "1"};
    if (GetParam().watch) {
        args << "--watch" << dir.filePath("fixture/unit*") << "--count"
             << "2";
    } else {
        args << "--port" << slot;
    }
    QProcess flash;
    flash.start(BRENNIX_FLASH_EXE, args);
    ASSERT_TRUE(flash.waitForStarted(10000));
    // The first unit goes at its fifth page; the next one is in its slot at once.
    ASSERT_TRUE(first.WaitForEnd(30000)) << "the first unit never went away";
    ASSERT_TRUE(Repoint(slot, second.Port()));
    ASSERT_TRUE(flash.waitForFinished(60000)) << "the station did not end after two units";
    EXPECT_EQ(flash.exitCode(), 1);

    const auto records = Records(QString::fromUtf8(flash.readAllStandardOutput()));
    const QJsonObject old = For(records, slot, 2);
    EXPECT_FALSE(old["ok"].toBool());
    EXPECT_TRUE(old["final"].toBool());
    EXPECT_EQ(old["message"].toString(),
              "Another unit answered: CPU ID BBBBBBBB; it was not updated.");
    EXPECT_EQ(old["cpu_id"].toString(), "AAAAAAAA");
    EXPECT_EQ(old["step"].toString(), "write");
    EXPECT_EQ(old["pages"].toInt(), 4);
    if (GetParam().watch) {
        ASSERT_EQ(records.size(), 3u);
        EXPECT_TRUE(records[2]["ok"].toBool());
        EXPECT_EQ(records[2]["attempt"].toInt(), 1) << "a unit of its own";
        EXPECT_EQ(records[2]["cpu_id"].toString(), "BBBBBBBB");
        EXPECT_EQ(second.Dump(), Padded(12));
    } else {
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(second.Requests(), (QStringList{"F2", "F5"})) << "nothing erased or written";
    }
}

INSTANTIATE_TEST_SUITE_P(OneShotAndStation, UnitSwappedDuringARetry,
                         ::testing::Values(SwapCase{"port", false}, SwapCase{"watch", true}),
                         [](const auto& row) { return std::string(row.param.name); });

// Two names of one device under the pattern are one unit, flashed once.
TEST_F(SimLine, AStationTakesADeviceOnceWhateverItsNames) {
    const QString img = MakeImage(1000);
    ASSERT_TRUE(QDir(dir.path()).mkdir("fixture"));
    const QStringList ports = StartSims({{}});
    ASSERT_TRUE(QFile::link(ports[1], dir.filePath("fixture/unitA")));
    ASSERT_TRUE(QFile::link(ports[1], dir.filePath("fixture/unitB")));
    QProcess flash;
    flash.start(BRENNIX_FLASH_EXE,
                {"--watch", dir.filePath("fixture/unit*"), "--image", img, "--json"});
    ASSERT_TRUE(flash.waitForStarted(10000));
    for (int k = 0; k < 400 && flash.bytesAvailable() == 0; ++k) flash.waitForReadyRead(25);
    QThread::msleep(1200);  // several looks for ports
    SendStopSignal(flash.processId(), StopSignal::kInterrupt);
    ASSERT_TRUE(flash.waitForFinished(30000));
    EXPECT_EQ(flash.exitCode(), 0) << flash.readAllStandardError().toStdString();
    const auto records = Records(QString::fromUtf8(flash.readAllStandardOutput()));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0]["ok"].toBool());
    EXPECT_EQ(sims[0]->Requests().count("F2"), 1);
}

// Fifty units come and go: the station's threads and open files return to
// where they were, and its address space does not grow by a thread's stack
// for every unit.
TEST_F(SimLine, AStationStaysLevelOverManyUnits) {
    const QString img = MakeImage(512);  // two pages
    ASSERT_TRUE(QDir(dir.path()).mkdir("fixture"));
    const QString log = dir.filePath("line.jsonl");
    QProcess flash;
    // One malloc arena: the address space then moves with the threads' stacks
    // alone, not with arenas made for threads that ran at the same time.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("MALLOC_ARENA_MAX", "1");
    flash.setProcessEnvironment(env);
    flash.start(BRENNIX_FLASH_EXE, {"--watch", dir.filePath("fixture/unit*"), "--image", img,
                                    "--log", log, "--quiet"});
    ASSERT_TRUE(flash.waitForStarted(10000));
    const auto recordsKept = [&] { return ReadWhole(log).count('\n'); };
    const auto waitForRecords = [&](qsizetype count) {
        for (int k = 0; k < 1200 && recordsKept() < count; ++k) QThread::msleep(25);
        return recordsKept() >= count;
    };
    constexpr int kBatch = 5;
    constexpr int kUnits = 50;
    ProcessFigures level;
    for (int made = 0; made < kUnits; made += kBatch) {
        std::vector<std::unique_ptr<SimDevice>> batch;
        for (int k = 0; k < kBatch; ++k) {
            const QString slot = dir.filePath("fixture/unit" + QString::number(made + k));
            batch.push_back(std::make_unique<SimDevice>(QStringList{}, slot));
        }
        ASSERT_TRUE(waitForRecords(made + kBatch)) << "units " << made << ".. got no records";
        batch.clear();         // unplugged
        QThread::msleep(300);  // the station has seen them go
        if (made == 0) level = FiguresOf(flash.processId());
    }
    const ProcessFigures after = FiguresOf(flash.processId());
    SendStopSignal(flash.processId(), StopSignal::kInterrupt);
    ASSERT_TRUE(flash.waitForFinished(30000));
    EXPECT_EQ(flash.exitCode(), 0);
    EXPECT_EQ(QString::fromUtf8(ReadWhole(log)).count("\"ok\":true"), kUnits);
    ASSERT_GT(level.threads, 0);
    EXPECT_EQ(after.threads, level.threads);
    EXPECT_EQ(after.files, level.files);
    // A thread's stack is 8 MiB: held for each of 45 units, that is 360 MiB.
    EXPECT_LT(after.vmSizeKb - level.vmSizeKb, 32 * 1024)
        << "VmSize " << level.vmSizeKb << " kB -> " << after.vmSizeKb << " kB";
}

// Smaller things a user meets.
TEST_F(SimFlash, AReaderThatLeftAfterOneLineDoesNotChangeTheExitCode) {
    const QString img = MakeImage(2000);
    const QString port = StartSim();
    QProcess pipeline;
    // As `brennix-flash … | head -1`, the exit code being the flasher's.
    pipeline.start("bash", {"-c", "\"$0\" \"$@\" | head -1 >/dev/null; exit ${PIPESTATUS[0]}",
                            BRENNIX_FLASH_EXE, "--port", port, "--image", img});
    ASSERT_TRUE(pipeline.waitForFinished(60000));
    EXPECT_EQ(pipeline.exitCode(), 0) << "no record was lost; the unit was updated";
    EXPECT_TRUE(pipeline.readAllStandardError().contains("the output was cut short"));
    EXPECT_EQ(Requests(Log()).count("F9"), 8);
}

TEST_F(SimFlash, APortsFileThatCannotBeALineListIsRefusedInItsOwnWords) {
    const QString port = StartSim();
    const QString nul = WriteFile("nul.txt", {'a', ' ', '/', 'x', '\0', 'b', '\n', 'b', ' ', 'y'});
    const QString escape = WriteFile("esc.txt", {'a', ' ', 'x', '\n', 'b', ' ', '\x1b', '[', 'm'});
    struct Case {
        QString file;
        QString says;
    };
    for (const Case& c : std::vector<Case>{
             {nul, "line 1 holds a control character (0x00); a port name has none"},
             {escape, "line 2 holds a control character (0x1B); a port name has none"},
             {WriteFile("large.txt", Bytes((1 << 20) + 1, 'a')),
              "holds more than 1048576 bytes; a fixture's port list is a small "
              "text file"}}) {
        SCOPED_TRACE(c.file.toStdString());
        const FlashRun run = FlashApart({"--ports-from", c.file});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
    }
    EXPECT_TRUE(Requests(Log()).isEmpty());
}

// A FIFO, a device, a socket or a folder given as an input would hold the
// program up for ever or never end: refused at once, naming what it is.
TEST_F(SimFlash, InputsThatAreNoFilesAreRefusedAtOnce) {
    const QString img = MakeImage(1024);
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0) << std::strerror(errno);
    const QString socket = dir.filePath("socket");
    const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s",
                  QFile::encodeName(socket).constData());
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    const struct {
        QString path;
        const char* kind;
    } inputs[] = {{fifo, "a FIFO"},
                  {"/dev/null", "a device"},
                  {socket, "a socket"},
                  {dir.path(), "a folder"}};
    for (const auto& input : inputs) {
        const QString says = "'" + input.path + "' is " + input.kind + ", not a file; give a file";
        const struct {
            QStringList args;
            QString error;
        } runs[] = {
            {{"--port", "/dev/ttyUSB99", "--image", input.path}, "brennix-flash: " + says},
            {{"--ports-from", input.path}, "brennix-flash: --ports-from: " + says},
            {{"--config", input.path}, "brennix-flash: --config: " + says},
        };
        for (const auto& r : runs) {
            SCOPED_TRACE(r.args.join(' ').toStdString());
            QProcess flash;
            flash.start(BRENNIX_FLASH_EXE, r.args);
            ASSERT_TRUE(flash.waitForFinished(10000)) << "held up by the input";
            EXPECT_EQ(flash.exitCode(), 2);
            const QString err = QString::fromUtf8(flash.readAllStandardError());
            EXPECT_TRUE(err.startsWith(r.error + "\n")) << err.toStdString();
        }
    }
    ::close(listening);
}

// A stop while the device is still being identified: nothing was erased, and
// the record does not say that the device may hold a partial image.
TEST_F(SimLine, AStopBeforeAnyEraseSaysNothingWasWritten) {
    const QStringList ports = StartSims({{"F5:drip=100"}});
    QProcess flash;
    flash.start(BRENNIX_FLASH_EXE, ports + QStringList{"--json"});
    ASSERT_TRUE(flash.waitForStarted(10000));
    for (int k = 0; k < 1000 && !sims[0]->Requests().contains("F5"); ++k) flash.waitForFinished(5);
    SendStopSignal(flash.processId(), StopSignal::kTerminate);
    ASSERT_TRUE(flash.waitForFinished(10000));
    const auto records = Records(QString::fromUtf8(flash.readAllStandardOutput()));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["message"].toString(),
              "Update cancelled; nothing was written to the device.");
    EXPECT_EQ(flash.exitCode(), 143);
}

}  // namespace
}  // namespace brennix::test
