// What reaches the device is exactly the image; records cannot be planted
// elsewhere, torn or lost; output never holds a device up; and exit codes say
// what the records say.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <map>

#include "FlashFixture.h"
#include "Interrupt.h"

namespace brennix::test {
namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The bytes past the header's size are never the file's: the last page is
// filled with erased flash, whatever the file holds there.
TEST_F(SimFlash, OnlyTheImagesBytesReachTheDevice) {
    const QString img = MakeCrafted("one-byte.img", 4000, BiosHeader::Make(1, 0, 1, 0, "one"));
    const Bytes file = [&] {
        const QByteArray b = ReadAll(img);
        return Bytes(b.begin(), b.end());
    }();
    StartSim();
    const FlashRun run = FlashApart({"--port", sim->Port(), "--image", img, "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    Bytes expected(256, 0xFF);
    expected[0] = file[0];
    EXPECT_EQ(Dump(), expected) << "one byte of the image and erased flash";
    EXPECT_TRUE(run.out.contains("\"bytes\":1")) << run.out.toStdString();

    const FlashRun info = FlashApart({"--info", "--image", img});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_TRUE(info.out.contains("3999 bytes follow the image; they are never sent to a device."))
        << info.out.toStdString();
    // --info names the image by the checksum its records carry.
    const QString sha256 = QJsonDocument::fromJson(run.out.section('\n', 0, 0).toUtf8())
                               .object()["image"]
                               .toObject()["sha256"]
                               .toString();
    EXPECT_TRUE(info.out.contains("SHA-256 " + sha256)) << info.out.toStdString();
}

// --version names the embedded image by the checksum its records carry.
TEST_F(SimFlash, VersionNamesTheEmbeddedImagesChecksum) {
    StartSim();
    const FlashRun run = FlashApart({"--port", sim->Port(), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    const QString sha256 = QJsonDocument::fromJson(run.out.section('\n', 0, 0).toUtf8())
                               .object()["image"]
                               .toObject()["sha256"]
                               .toString();
    ASSERT_EQ(sha256.size(), 64);
    const FlashRun version = FlashApart({"--version"});
    EXPECT_TRUE(version.out.contains(", SHA-256 " + sha256 + "\n")) << version.out.toStdString();
}

// A log is never written through a link, into another user's file, or into
// one of the run's own inputs.
TEST_F(SimFlash, ALogGoesOnlyWhereTheUserMeansIt) {
    const QString img = MakeImage(2000);
    const QByteArray imageBefore = ReadAll(img);
    StartSim();
    const QString victim = dir.filePath("victim.txt");
    WriteAll(victim, "not yours\n");
    ASSERT_TRUE(QFile::link(victim, dir.filePath("planted.jsonl")));
    ASSERT_TRUE(QFile::link(dir.filePath("nowhere/new.txt"), dir.filePath("dangling.jsonl")));
    ASSERT_EQ(::link(QFile::encodeName(img).constData(),
                     QFile::encodeName(dir.filePath("image-again.img")).constData()),
              0);
    struct Case {
        QString log;
        const char* says;
    };
    std::vector<Case> cases = {
        {dir.filePath("planted.jsonl"), "is a symbolic link"},
        {dir.filePath("dangling.jsonl"), "is a symbolic link"},
        {img, "is the input file"},
        {dir.filePath("image-again.img"), "is the input file"},
    };
    if (IsRoot()) {
        const QString theirs = dir.filePath("theirs.jsonl");
        WriteAll(theirs, "");
        ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
        cases.push_back({theirs, "belongs to another user"});
        // Through a folder link that another user put in a folder open to all.
        ASSERT_TRUE(QDir(dir.path()).mkpath("shared"));
        ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("shared")).constData(), 01777), 0);
        ASSERT_TRUE(QFile::link(dir.path(), dir.filePath("shared/evil")));
        ASSERT_EQ(
            ::lchown(QFile::encodeName(dir.filePath("shared/evil")).constData(), 65534, 65534), 0);
        WriteAll(dir.filePath("line.jsonl"), "root's own\n");
        cases.push_back({dir.filePath("shared/evil/line.jsonl"),
                         "/shared/evil' is a symbolic link in a folder that others may write to"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log.toStdString());
        const FlashRun run = FlashApart({"--port", sim->Port(), "--image", img, "--log", c.log});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("Try 'brennix-flash --help'")) << run.err.toStdString();
    }
    EXPECT_EQ(ReadAll(victim), "not yours\n");
    if (IsRoot()) {
        EXPECT_EQ(ReadAll(dir.filePath("line.jsonl")), "root's own\n");
    }
    EXPECT_FALSE(QFile::exists(dir.filePath("nowhere/new.txt")));
    EXPECT_EQ(ReadAll(img), imageBefore) << "the image is untouched";
    EXPECT_TRUE(Requests(Log()).isEmpty()) << "nothing reached the device";
}

// A full disk: the record that does not fit is taken back whole, the reason
// is named, the exit code says a record was lost, and standard output still
// has it.
TEST_F(SimLine, AFullDiskTearsNoRecord) {
    if (!IsRoot()) GTEST_SKIP() << "a small file system needs root to mount";
    const QString small = dir.filePath("small");
    ASSERT_TRUE(QDir(dir.path()).mkdir("small"));
    if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=4k") != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    const QString log = small + "/line.jsonl";
    const QByteArray earlier = QByteArray(3900, 'x').append('\n');
    WriteAll(log, earlier);
    const QString img = MakeImage(1000);
    StartSim();
    const FlashRun run =
        FlashApart({"--port", sim->Port(), "--image", img, "--json", "--log", log});
    const QByteArray kept = ReadAll(log);
    ::umount(QFile::encodeName(small).constData());
    EXPECT_EQ(run.exitCode, 4) << "records could not be kept";
    EXPECT_EQ(kept, earlier) << "cut back to where the record began";
    EXPECT_TRUE(run.err.contains("cannot write the log")) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("No space left on device")) << run.err.toStdString();
    ASSERT_EQ(Records(run.out).size(), 1u) << run.out.toStdString();
    EXPECT_TRUE(Records(run.out)[0]["ok"].toBool()) << "the device itself was updated";
}

// Records on standard output are checked like a file.
TEST_F(SimLine, StandardOutputThatCannotBeWrittenIsAnError) {
    const QString img = MakeImage(1000);
    for (const char* redirect : {">/dev/full", ">&-"}) {
        SCOPED_TRACE(redirect);
        const QStringList ports = StartSims({{}});
        QProcess flash;
        flash.start("bash", QStringList{"-c", QString("exec \"$0\" \"$@\" ") + redirect,
                                        BRENNIX_FLASH_EXE, "--json", "--image", img} +
                                ports);
        ASSERT_TRUE(flash.waitForFinished(60000));
        EXPECT_EQ(flash.exitCode(), 4) << "records could not be kept";
        const QString err = QString::fromUtf8(flash.readAllStandardError());
        EXPECT_EQ(err.count("cannot write to standard output"), 1) << err.toStdString();
        EXPECT_TRUE(err.contains(std::string(redirect) == ">&-" ? "Bad file descriptor"
                                                                : "No space left on device"))
            << err.toStdString();
        sims.clear();
    }
}

// One unit's slow log must not hold the others: strace makes every thread's
// first fsync wait 5 s. The unit that fails at once hands its record to the
// log, whose writer then waits for its disk; the other two units end while it
// still waits, their results shown before the log has taken their records.
// A unit that wrote the log itself would wait for its own disk first.
TEST_F(SimLine, ASlowLogHoldsUpOnlyItsOwnUnit) {
    const QString strace = QStandardPaths::findExecutable("strace");
    if (strace.isEmpty()) GTEST_SKIP() << "strace is not installed";
    const QString img = MakeImage(8000);  // 32 pages: about 1 s of mandated pauses
    const QStringList ports = StartSims({{"F9#1:status=0xC3"}, {}, {}});
    const QString log = dir.filePath("line.jsonl");
    QProcess flash;
    // A leak check at the end stops the world with ptrace, which strace holds already.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    flash.setProcessEnvironment(env);
    flash.start(strace, QStringList{"-f", "-qq", "--seccomp-bpf", "-o", "/dev/null", "-e",
                                    "trace=fsync", "-e", "inject=fsync:delay_enter=5s:when=1",
                                    BRENNIX_FLASH_EXE, "--image", img, "--log", log} +
                            ports);
    ASSERT_TRUE(flash.waitForStarted(10000));
    // A unit's result is shown once its record is handed over.
    QString out;
    const auto bothEnded = [&] {
        return std::all_of(sims.begin() + 1, sims.end(),
                           [&](const auto& s) { return out.contains(s->Port() + ": Update OK"); });
    };
    while (!bothEnded() && flash.state() != QProcess::NotRunning) {
        flash.waitForFinished(20);
        out += QString::fromUtf8(flash.readAllStandardOutput());
    }
    ASSERT_TRUE(bothEnded()) << out.toStdString();
    const auto early = Records(QString::fromUtf8(ReadAll(log)));
    ASSERT_EQ(early.size(), 1u) << "the units that ended waited for the log";
    EXPECT_EQ(early[0]["port"].toString(), sims[0]->Port());

    ASSERT_TRUE(flash.waitForFinished(90000));
    EXPECT_EQ(flash.exitCode(), 1) << flash.readAllStandardError().toStdString();
    const auto records = Records(QString::fromUtf8(ReadAll(log)));
    ASSERT_EQ(records.size(), 3u) << "the log took every record in the end";
    EXPECT_FALSE(For(records, sims[0]->Port())["ok"].toBool());
    for (int k : {1, 2}) {
        EXPECT_TRUE(For(records, sims[static_cast<std::size_t>(k)]->Port())["ok"].toBool());
    }
}

// Nobody reads the trace: the devices are updated all the same, and the
// program finishes writing once someone reads.
TEST_F(SimLine, AReaderThatDoesNotReadHoldsNoDevice) {
    const QString img = MakeImage(60000);  // enough trace to fill a pipe many times
    const QStringList ports = StartSims({{}, {}});
    QProcess flash;
    flash.start(BRENNIX_FLASH_EXE, ports + QStringList{"--image", img, "--trace"});
    ASSERT_TRUE(flash.waitForStarted(10000));
    // Not a byte read while the updates run.
    bool bothDone = false;
    for (int k = 0; k < 600 && !bothDone; ++k) {
        QThread::msleep(50);
        bothDone = std::all_of(sims.begin(), sims.end(), [](const auto& s) {
            const QStringList log = s->Log();
            return log.count() > 2 && log.filter(QRegularExpression("^speed 9600$")).size() >= 2;
        });
    }
    EXPECT_TRUE(bothDone) << "the devices were held up by a full pipe";
    ASSERT_TRUE(flash.waitForFinished(60000));
    EXPECT_EQ(flash.exitCode(), 0);
    EXPECT_GT(flash.readAllStandardOutput().count(": < 1B"), 400);
}

// A stop asked for in the last moments, when every page is written, leaves
// true records and an exit code that agrees with them.
TEST_F(SimLine, AStopAfterThePagesKeepsTheTrueRecords) {
    const QString img = MakeImage(1024);  // 4 pages
    const QStringList ports = StartSims({{}});
    QProcess flash;
    flash.start(BRENNIX_FLASH_EXE, ports + QStringList{"--image", img, "--json"});
    ASSERT_TRUE(flash.waitForStarted(10000));
    // Every reply sent: the unit is in its last pause or already back at 9600.
    const auto replies = [&] { return sims[0]->Log().filter(QRegularExpression("^tx ")).size(); };
    for (int k = 0; k < 2000 && replies() < 7; ++k) flash.waitForFinished(2);
    ASSERT_EQ(replies(), 7);
    QThread::msleep(10);
    SendStopSignal(flash.processId(), StopSignal::kTerminate);
    ASSERT_TRUE(flash.waitForFinished(30000));
    const auto records = Records(QString::fromUtf8(flash.readAllStandardOutput()));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0]["ok"].toBool()) << "the update had ended";
    EXPECT_EQ(flash.exitCode(), 0) << "no unit was cancelled";
}

// A stop in the pause before another attempt: the unit ends with a cancelled
// record, and there is no talk of trying again.
TEST_F(SimLine, AStopBeforeARetryEndsTheUnitCancelled) {
    const QString img = MakeImage(2000);
    const QStringList ports = StartSims({{"F9#2:status=0xC4"}});
    const QString log = dir.filePath("line.jsonl");
    QProcess flash;
    flash.setProcessChannelMode(QProcess::MergedChannels);
    flash.start(BRENNIX_FLASH_EXE,
                ports + QStringList{"--image", img, "--retries", "3", "--log", log});
    ASSERT_TRUE(flash.waitForStarted(10000));
    for (int k = 0; k < 2000 && !ReadAll(log).contains("\"attempt\":1"); ++k) {
        flash.waitForFinished(2);
    }
    SendStopSignal(flash.processId(), StopSignal::kInterrupt);
    ASSERT_TRUE(flash.waitForFinished(30000));
    const QString said = QString::fromUtf8(flash.readAll());
    EXPECT_EQ(flash.exitCode(), 130) << said.toStdString();
    EXPECT_FALSE(said.contains("Trying again")) << said.toStdString();
    const auto records = Records(QString::fromUtf8(ReadAll(log)));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]["attempt"].toInt(), 1);
    EXPECT_FALSE(records[0]["final"].toBool(true));
    EXPECT_EQ(records[1]["attempt"].toInt(), 2);
    EXPECT_TRUE(records[1]["final"].toBool());
    EXPECT_TRUE(records[1]["message"].toString().startsWith("Update cancelled"));
    EXPECT_EQ(sims[0]->Requests().count("F2"), 1) << "no second attempt began";
}

// Names are taken as given: a path with a '/' from the working folder, bytes
// that are not UTF-8 kept, and what could disguise a name escaped.
TEST_F(SimFlash, NamesAreTakenAsGivenAndShownSafely) {
    StartSim();
    ASSERT_TRUE(QFile::link(sim->Port(), dir.filePath("link")));
    const QString img = MakeImage(1000);
    // A file whose name is not UTF-8, made and named by bytes.
    const QByteArray oddImage = QFile::encodeName(dir.path()) + "/x\xFFy.img";
    const QByteArray oddLog = QFile::encodeName(dir.path()) + "/log-\xFE.jsonl";
    ASSERT_EQ(::link(QFile::encodeName(img).constData(), oddImage.constData()), 0);

    QProcess flash;
    flash.setWorkingDirectory(dir.path());
    // Arguments go to the program as bytes; QProcess would encode them as UTF-8.
    flash.start("bash",
                {"-c",
                 "exec \"$0\" --port ./link --image \"$(printf '%b' \"$1\")\" "
                 "--log \"$(printf '%b' \"$2\")\"",
                 BRENNIX_FLASH_EXE, dir.path() + "/x\\xFFy.img", dir.path() + "/log-\\xFE.jsonl"});
    ASSERT_TRUE(flash.waitForFinished(60000));
    EXPECT_EQ(flash.exitCode(), 0) << flash.readAllStandardError().toStdString();
    struct stat info {};
    EXPECT_EQ(::stat(oddLog.constData(), &info), 0) << "the log is created under its own name";
    EXPECT_FALSE(Dump().empty());

    // A right-to-left override in a name must not reach the terminal as one.
    const QString disguised = dir.filePath(QString::fromUtf8("dev\xE2\x80\xAEnoitcelloc"));
    const FlashRun shown = FlashApart({"--port", disguised, "--port", disguised + "2"});
    EXPECT_EQ(shown.exitCode, 3);
    EXPECT_FALSE(shown.err.contains(QString::fromUtf8("\xE2\x80\xAE"))) << shown.err.toStdString();
    EXPECT_TRUE(shown.err.contains("dev\\xE2\\x80\\xAEnoitcelloc: Unable to open com port"))
        << shown.err.toStdString();
}

// More units than rows: one line for all of them instead of a block that
// scrolls the terminal's history away with every redraw.
TEST_F(SimLine, AProgressBlockTallerThanTheTerminalBecomesOneLine) {
    const QString img = MakeImage(8192);
    const QStringList ports = StartSims(std::vector<QStringList>(12));
    const TerminalRun run =
        RunOnTerminal(BRENNIX_FLASH_EXE, ports + QStringList{"--image", img}, 8, 100);
    EXPECT_EQ(run.exitCode, 0) << run.terminal;
    // Lines that reached the terminal: the title, results and the table, a
    // handful of redraws of one line each, never 12-line blocks.
    const auto newlines = std::count(run.terminal.begin(), run.terminal.end(), '\n');
    EXPECT_LT(newlines, 80) << run.terminal;
    EXPECT_NE(run.terminal.find(" running, "), std::string::npos) << run.terminal;
}

}  // namespace
}  // namespace brennix::test
