// The station as its service runs it: the unit's own command with the
// sample settings, pointed at simulated units, stopped as a service manager
// stops it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QThread>
#include <csignal>

#include "FlashFixture.h"
#include "Interrupt.h"
#include "StationFiles.h"
#include "brennix/cli/Exit.h"

namespace brennix::test {
namespace {

class Station : public SimLine {
protected:
    void SetUp() override {
        SimLine::SetUp();
        ASSERT_TRUE(QDir(dir.path()).mkdir("fixture"));
        img = MakeImage(40000);  // about four seconds a unit
        logPath = dir.filePath("station.jsonl");
        metricsPath = dir.filePath("station.prom");
    }

    // The sample's settings, with the fixture, image and log of this test.
    QString Config(const QString& extra = {}) {
        QString text;
        for (const QString& line : QString(kStationSample).split('\n')) {
            if (line.startsWith("watch =") || line.startsWith("image =") ||
                line.startsWith("log =") || line.startsWith("metrics =")) {
                continue;
            }
            text += line + "\n";
        }
        text += "watch = slot1=" + dir.filePath("fixture/slot1*") + "\n";
        text += "watch = slot2=" + dir.filePath("fixture/slot2*") + "\n";
        text += "image = " + img + "\nlog = " + logPath + "\n";
        text += "metrics = " + metricsPath + "\n" + extra;
        const QString path = dir.filePath("line3.conf");
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
        return path;
    }

    // The unit's ExecStart, for the instance whose settings lie at `config`.
    static QStringList Command(const QString& config) {
        const QRegularExpressionMatch exec =
            QRegularExpression("^ExecStart=(.*)$", QRegularExpression::MultilineOption)
                .match(kStationUnit);
        EXPECT_TRUE(exec.hasMatch()) << "the unit has no ExecStart";
        QString line = exec.captured(1);
        line.replace("@BRENNIX_STATION_FLASH@", BRENNIX_FLASH_EXE);
        line.replace("/etc/brennix/station/%i.conf", config);
        line.replace("/var/lib/brennix-station/%i", QFileInfo(config).absolutePath() + "/state");
        EXPECT_FALSE(line.contains('%')) << "an instance specifier the test does not fill";
        return line.split(' ', Qt::SkipEmptyParts);
    }

    void Start(QProcess& station, const QStringList& command) {
        station.start(command.front(), command.mid(1));
        ASSERT_TRUE(station.waitForStarted(10000));
    }

    // Waits until the unit has taken some pages.
    static void WaitUntilWriting(const SimDevice& unit, QProcess& station) {
        QElapsedTimer clock;
        clock.start();
        while (unit.Requests().count("F9") < 3 && clock.elapsed() < 20000)
            station.waitForFinished(25);
        ASSERT_GE(unit.Requests().count("F9"), 3) << "the station never began the unit";
    }

    std::vector<QJsonObject> LogRecords() {
        QFile f(logPath);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return Records(QString::fromUtf8(f.readAll()));
    }

    QString img;
    QString logPath;
    QString metricsPath;
};

// Whether systemd starts the station again after it ended with `code`, by the
// unit's Restart=, SuccessExitStatus= and RestartPreventExitStatus=.
bool RestartedAfter(int code) {
    const QStringList unit = QString(kStationUnit).split('\n');
    const auto values = [&](const QString& key) {
        QStringList all;
        for (const QString& line : unit) {
            if (!line.startsWith(key + "=")) continue;
            const QString value = line.mid(key.size() + 1);
            if (value.isEmpty()) all.clear();  // an empty assignment resets the list
            all += value.split(' ', Qt::SkipEmptyParts);
        }
        return all;
    };
    const QString n = QString::number(code);
    if (values("RestartPreventExitStatus").contains(n)) return false;
    const bool clean = code == 0 || values("SuccessExitStatus").contains(n);
    const QStringList restart = values("Restart");
    const QString policy = restart.isEmpty() ? "no" : restart.back();
    if (policy == "always") return true;
    if (policy == "on-success") return clean;
    if (policy == "on-failure") return !clean;
    // The others restart only after a signal, a time-out or the watchdog.
    EXPECT_TRUE(QStringList({"no", "on-abnormal", "on-abort", "on-watchdog"}).contains(policy))
        << "Restart=" << policy.toStdString();
    return false;
}

// The service manager tries again only where another try can help: a start
// that found no thread, descriptor or memory. Failed units and missing ports
// are in the records, and a bad configuration, lost records or a cancel need
// a person.
TEST(StationUnit, OnlyAStartThatFailedIsTriedAgain) {
    using namespace exit_code;
    const std::pair<int, bool> cases[] = {
        {kOk, false},
        {kFailed, false},
        {kUsage, false},
        {kPortMissing, false},
        {kRecordsLost, false},
        {kCannotStart, true},
        {kSignalBase + SIGINT, false},
        {kSignalBase + SIGTERM, false},
    };
    for (const auto& [code, restarted] : cases) {
        EXPECT_EQ(RestartedAfter(code), restarted) << "exit code " << code;
    }
}

// A stop lets the unit under way end with its true record and takes no new
// one: the shift ends with 0.
TEST_F(Station, AStopLetsTheUnitUnderWayFinish) {
    QProcess station;
    Start(station, Command(Config()));
    auto first = std::make_unique<SimDevice>(QStringList{}, dir.filePath("fixture/slot1"));
    const QString opened = QFileInfo(first->Port()).canonicalFilePath();
    WaitUntilWriting(*first, station);
    SendStopSignal(station.processId(), StopSignal::kTerminate);
    // A unit put in while the station drains is not begun.
    QThread::msleep(300);
    auto second = std::make_unique<SimDevice>(QStringList{}, dir.filePath("fixture/slot2"));
    ASSERT_TRUE(station.waitForFinished(60000));
    const QString err = QString::fromUtf8(station.readAllStandardError());
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("stopping: no new units; 1 under way will finish"))
        << err.toStdString();
    first->Stop();
    EXPECT_EQ(first->Dump(), Padded(157)) << "the unit was written to its end";
    second->Stop();
    EXPECT_TRUE(second->Requests().isEmpty()) << "a unit was begun after the stop";

    const std::vector<QJsonObject> records = LogRecords();
    ASSERT_EQ(records.size(), 1u);
    const QJsonObject& r = records[0];
    EXPECT_TRUE(r["ok"].toBool()) << r["message"].toString().toStdString();
    EXPECT_EQ(r["label"].toString(), "slot1");
    // The sample's station and fields, and what traces the unit.
    EXPECT_EQ(r["station"].toString(), "line-3");
    EXPECT_EQ(r["fields"].toObject(), QJsonObject({{"line", "3"}, {"work_order", "WO-4711"}}));
    EXPECT_TRUE(r["unit"].toString().startsWith(r["run"].toString())) << "one id per unit";
    EXPECT_FALSE(r["version"].toString().isEmpty());
    EXPECT_EQ(r["image"].toObject()["path"].toString(), img);
    EXPECT_EQ(r["port"].toString(), dir.filePath("fixture/slot1"));
    EXPECT_EQ(r["port_path"].toString(), opened) << "the path the name led to";
}

TEST_F(Station, ASecondStopCancels) {
    QProcess station;
    Start(station, Command(Config()));
    auto unit = std::make_unique<SimDevice>(QStringList{}, dir.filePath("fixture/slot2"));
    WaitUntilWriting(*unit, station);
    SendStopSignal(station.processId(), StopSignal::kTerminate);
    QThread::msleep(200);
    SendStopSignal(station.processId(), StopSignal::kTerminate);
    ASSERT_TRUE(station.waitForFinished(30000));
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station.exitCode(), 143);
    const std::vector<QJsonObject> records = LogRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_FALSE(records[0]["ok"].toBool());
    EXPECT_EQ(records[0]["message"].toString(),
              "Update cancelled; the device may hold a partial image.");
}

// The sample keeps its figures where the node exporter's textfile collector
// reads, labelled with the station and its line, and the unit's sandbox lets
// the station write there.
TEST_F(Station, TheSampleKeepsItsFiguresForTheNodeExporter) {
    const QStringList sample = QString(kStationSample).split('\n');
    EXPECT_TRUE(sample.contains("metrics = /var/lib/prometheus/node-exporter/brennix-line-3.prom"))
        << kStationSample;
    EXPECT_TRUE(sample.contains("metrics-label = line")) << kStationSample;
    EXPECT_TRUE(QString(kStationUnit)
                    .split('\n')
                    .contains("ReadWritePaths=-/var/lib/prometheus/node-exporter"));

    QProcess station;
    Start(station, Command(Config()));
    auto unit = std::make_unique<SimDevice>(QStringList{}, dir.filePath("fixture/slot1"));
    QElapsedTimer clock;
    clock.start();
    while (LogRecords().empty() && clock.elapsed() < 30000) station.waitForFinished(50);
    ASSERT_EQ(LogRecords().size(), 1u) << "the unit was not flashed";
    SendStopSignal(station.processId(), StopSignal::kTerminate);
    ASSERT_TRUE(station.waitForFinished(30000));
    EXPECT_EQ(station.exitCode(), 0) << station.readAllStandardError().toStdString();
    QFile figures(metricsPath);
    ASSERT_TRUE(figures.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(figures.readAll());
    EXPECT_TRUE(
        text.contains("\nbrennix_flash_units_total{station=\"line-3\",line=\"3\","
                      "result=\"ok\"} 1\n"))
        << text.toStdString();
    EXPECT_FALSE(text.contains("work_order")) << "a field that is not named is no label";
}

// A log that takes no more records stops the station: the unit that ended is
// the last one, and the exit code says why. A file-size limit is such a log,
// whether or not whoever set it also ignores the signal that comes with it.
class StationAtAFileSizeLimit : public Station,
                                public ::testing::WithParamInterface<const char*> {};
INSTANTIATE_TEST_SUITE_P(Signal, StationAtAFileSizeLimit,
                         ::testing::Values("trap '' XFSZ; ", "trap - XFSZ; "),
                         [](const auto& row) { return row.index == 0 ? "Ignored" : "Default"; });

TEST_P(StationAtAFileSizeLimit, RecordsThatCannotBeKeptStopTheStation) {
    const QString config = Config();
    // The log may grow by less than a record; writing past that fails (EFBIG).
    const QByteArray earlier = QByteArray(1000, 'x').append('\n');
    {
        QFile f(logPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(earlier);
    }
    QProcess station;
    const QStringList command = Command(config);
    station.start(
        "bash",
        QStringList{"-c", QString(GetParam()) + "ulimit -f 1; exec \"$@\"", "station"} + command);
    ASSERT_TRUE(station.waitForStarted(10000));
    auto unit = std::make_unique<SimDevice>(QStringList{}, dir.filePath("fixture/slot1"));
    ASSERT_TRUE(station.waitForFinished(60000)) << "the station went on without its records";
    const QString err = QString::fromUtf8(station.readAllStandardError());
    ASSERT_EQ(station.exitStatus(), QProcess::NormalExit) << "ended by a signal";
    EXPECT_EQ(station.exitCode(), 4) << err.toStdString();
    EXPECT_TRUE(err.contains("cannot write the log")) << err.toStdString();
    EXPECT_TRUE(err.contains("records cannot be kept: no new units")) << err.toStdString();
    EXPECT_TRUE(err.contains("records could not be kept (exit code 4)")) << err.toStdString();
    EXPECT_EQ(QFileInfo(logPath).size(), earlier.size()) << "no torn record";
}

// The log follows its name: whatever becomes of the file it holds (rotated
// away, rotated with a new file made in its place, deleted), the next record
// goes to the file the name names, and none to the one it held before.
struct Rotation {
    const char* name;
    const char* movedTo;  // where the held file went, or nullptr when deleted
    bool newFileMade;     // logrotate's "create"
};

class StationLogRotation : public Station, public ::testing::WithParamInterface<Rotation> {};
INSTANTIATE_TEST_SUITE_P(Ways, StationLogRotation,
                         ::testing::Values(Rotation{"Renamed", "station.jsonl.1", false},
                                           Rotation{"RenamedAndMadeAnew", "station.jsonl.1", true},
                                           Rotation{"Deleted", nullptr, false}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_P(StationLogRotation, EveryRecordLandsInTheFileItsNameNamed) {
    const Rotation& r = GetParam();
    img = MakeImage(1024);
    QProcess station;
    Start(station, Command(Config()));
    auto first = std::make_unique<SimDevice>(QStringList{}, dir.filePath("fixture/slot1"));
    QElapsedTimer clock;
    clock.start();
    while (LogRecords().size() < 1 && clock.elapsed() < 30000) station.waitForFinished(50);
    ASSERT_EQ(LogRecords().size(), 1u) << "the first unit left no record";

    const QString moved = r.movedTo ? dir.filePath(r.movedTo) : QString();
    if (r.movedTo) {
        ASSERT_TRUE(QFile::rename(logPath, moved));
    } else {
        ASSERT_TRUE(QFile::remove(logPath));
    }
    if (r.newFileMade) {
        QFile made(logPath);
        ASSERT_TRUE(made.open(QIODevice::WriteOnly));
    }
    auto second = std::make_unique<SimDevice>(QStringList{}, dir.filePath("fixture/slot2"));
    clock.restart();
    while (LogRecords().size() < 1 && clock.elapsed() < 30000) station.waitForFinished(50);
    SendStopSignal(station.processId(), StopSignal::kTerminate);
    ASSERT_TRUE(station.waitForFinished(30000));
    const QString err = QString::fromUtf8(station.readAllStandardError());
    EXPECT_EQ(station.exitCode(), 0) << err.toStdString();

    const std::vector<QJsonObject> now = LogRecords();
    ASSERT_EQ(now.size(), 1u) << "the second unit's record is not under the log's name";
    EXPECT_EQ(now[0]["label"].toString(), "slot2");
    EXPECT_TRUE(now[0]["ok"].toBool());
    if (r.movedTo) {
        QFile old(moved);
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        const std::vector<QJsonObject> before = Records(QString::fromUtf8(old.readAll()));
        ASSERT_EQ(before.size(), 1u) << "a record went into the file the name no longer names";
        EXPECT_EQ(before[0]["label"].toString(), "slot1");
    }
    EXPECT_TRUE(err.contains("is no longer the file of that name")) << err.toStdString();
}

// A service's station has no terminal: a hang-up (a service manager's, log
// rotation's postrotate) leaves it running, said in its journal.
TEST_F(Station, AHangUpWithoutATerminalLeavesItRunning) {
    img = MakeImage(1024);
    QProcess station;
    // In a session of its own, as a service runs: no controlling terminal.
    Start(station, QStringList{"setsid"} + Command(Config()));
    QThread::msleep(300);
    SendStopSignal(station.processId(), StopSignal::kHangUp);
    auto unit = std::make_unique<SimDevice>(QStringList{}, dir.filePath("fixture/slot1"));
    QElapsedTimer clock;
    clock.start();
    while (LogRecords().size() < 1 && clock.elapsed() < 30000) station.waitForFinished(50);
    ASSERT_EQ(station.state(), QProcess::Running) << "the hang-up ended the station";
    ASSERT_EQ(LogRecords().size(), 1u) << "no unit was updated after the hang-up";
    EXPECT_TRUE(LogRecords()[0]["ok"].toBool());
    SendStopSignal(station.processId(), StopSignal::kTerminate);
    ASSERT_TRUE(station.waitForFinished(30000));
    const QString err = QString::fromUtf8(station.readAllStandardError());
    EXPECT_EQ(station.exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(err.contains("hang-up: the station goes on")) << err.toStdString();
}

// Under systemd every line is a journal entry: one an attempt, the failure's
// words and what to do on it, no progress lines.
TEST_F(SimLine, InTheJournalEachAttemptIsOneLine) {
    const QString img = MakeImage(3000);
    const QStringList ports = StartSims({{}, {"F9#3:status=0xC4"}});
    const QString journal = dir.filePath("journal");
    QProcess flash;
    // Standard output and error are the journal's stream, as systemd names it.
    flash.start(
        "bash",
        QStringList{"-c", "exec >\"$0\" 2>&1; JOURNAL_STREAM=$(stat -c %d:%i \"$0\") exec \"$@\"",
                    journal, BRENNIX_FLASH_EXE} +
            ports + QStringList{"--image", img, "--retries", "1"});
    ASSERT_TRUE(flash.waitForFinished(60000));
    EXPECT_EQ(flash.exitCode(), 0) << "the retry passes";
    QFile f(journal);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    const QString good = sims[0]->Port();
    const QString bad = sims[1]->Port();
    EXPECT_EQ(lines.filter(good + ": Update OK").size(), 1) << lines.join('\n').toStdString();
    // The refused attempt in one line (result, reason, what to do), then its retry.
    const QStringList failures =
        lines.filter(QRegularExpression("^" + QRegularExpression::escape(bad) +
                                        ": ERROR / Error writing Flash / .*RANGE ERROR / .+$"));
    EXPECT_EQ(failures.size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(lines.filter(bad + ": Update OK").size(), 1) << lines.join('\n').toStdString();
    // (The table at the end names the ports too.)
    EXPECT_EQ(lines.filter(QRegularExpression("^" + QRegularExpression::escape(bad) + ":")).size(),
              2)
        << "one line an attempt: " << lines.join('\n').toStdString();
    EXPECT_TRUE(lines.filter(QRegularExpression("Progress|trying again")).isEmpty())
        << lines.join('\n').toStdString();
}

// A unit whose port another program holds when the station finds it is
// tried again while it stays, and updated once it is free: one record for
// the refusal, one for the update.
TEST_F(Station, APortHeldByAnotherProgramIsUpdatedOnceItIsFree) {
    img = MakeImage(1024);
    auto unit = std::make_unique<SimDevice>(QStringList{}, dir.filePath("fixture/slot1"));
    const int held =
        ::open(QFile::encodeName(unit->Port()).constData(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    QProcess station;
    Start(station, Command(Config()));
    QElapsedTimer clock;
    clock.start();
    while (LogRecords().size() < 1 && clock.elapsed() < 30000) station.waitForFinished(50);
    ASSERT_EQ(LogRecords().size(), 1u) << "the refusal was not recorded";
    // Several more tries while it is held, none of them recorded.
    QThread::msleep(4500);
    EXPECT_EQ(LogRecords().size(), 1u) << "every try left a record";
    EXPECT_TRUE(unit->Requests().isEmpty());
    ::close(held);
    clock.restart();
    while (LogRecords().size() < 2 && clock.elapsed() < 30000) station.waitForFinished(50);
    SendStopSignal(station.processId(), StopSignal::kTerminate);
    ASSERT_TRUE(station.waitForFinished(30000));
    const std::vector<QJsonObject> records = LogRecords();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0]["ok"].toBool());
    EXPECT_FALSE(records[0]["final"].toBool());
    EXPECT_EQ(records[0]["step"].toString(), "open");
    EXPECT_TRUE(records[0]["notes"].toArray().contains(
        "The station tries the port again every 2 s while it stays; the next record says how it "
        "ended."))
        << QJsonDocument(records[0]).toJson().toStdString();
    EXPECT_TRUE(records[1]["ok"].toBool()) << records[1]["message"].toString().toStdString();
    EXPECT_TRUE(records[1]["final"].toBool());
    EXPECT_EQ(records[1]["unit"], records[0]["unit"]) << "one unit";
    unit->Stop();
    EXPECT_EQ(unit->Dump(), Padded(4));
}

// A station started again (an upgrade, a boot) does not write again a unit
// that stayed in its slot with the image it holds; with another image it does.
TEST_F(Station, AUnitWrittenBeforeARestartIsNotWrittenAgain) {
    img = MakeImage(1024);
    auto unit = std::make_unique<SimDevice>(QStringList{}, dir.filePath("fixture/slot1"));
    // The unit's own command names the station's state folder.
    const auto shift = [&](std::size_t records) {
        QProcess station;
        Start(station, Command(Config()));
        QElapsedTimer clock;
        clock.start();
        while (LogRecords().size() < records && clock.elapsed() < 30000) {
            station.waitForFinished(50);
        }
        SendStopSignal(station.processId(), StopSignal::kTerminate);
        EXPECT_TRUE(station.waitForFinished(30000));
        EXPECT_EQ(station.exitCode(), 0) << station.readAllStandardError().toStdString();
        return LogRecords();
    };
    ASSERT_EQ(shift(1).size(), 1u);
    const int writes = static_cast<int>(unit->Requests().count("F9"));
    EXPECT_EQ(writes, 4);

    const std::vector<QJsonObject> again = shift(2);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_TRUE(again[1]["ok"].toBool());
    EXPECT_EQ(again[1]["pages"].toInt(), 0);
    EXPECT_EQ(again[1]["cpu_id"], again[0]["cpu_id"]);
    EXPECT_TRUE(again[1]["notes"].toArray().first().toString().contains("holds this image already"))
        << QJsonDocument(again[1]).toJson().toStdString();
    EXPECT_EQ(unit->Requests().count("F9"), writes) << "written again after the restart";
    EXPECT_EQ(unit->Requests().count("F8"), 1) << "erased again after the restart";

    // Another image: the unit gets it.
    img = MakeImage(2048);
    ASSERT_EQ(shift(3).size(), 3u);
    EXPECT_EQ(LogRecords()[2]["pages"].toInt(), 8);
    EXPECT_EQ(unit->Requests().count("F9"), writes + 8);
}

// Processes appending to one log take turns: while another holds the log's
// lock, a record waits for it, whole, instead of going in beside another's.
TEST_F(Station, ARecordWaitsForTheLogsLock) {
    img = MakeImage(1024);
    auto unit = std::make_unique<SimDevice>(QStringList{}, dir.filePath("fixture/slot1"));
    const int held =
        ::open(QFile::encodeName(logPath).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    QProcess flash;
    flash.start(BRENNIX_FLASH_EXE, {"--port", unit->Port(), "--image", img, "--log", logPath});
    ASSERT_TRUE(flash.waitForStarted(10000));
    QByteArray out;
    QElapsedTimer clock;
    clock.start();
    while (!out.contains("Update OK") && clock.elapsed() < 30000) {
        flash.waitForReadyRead(50);
        out += flash.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("Update OK")) << out.toStdString();
    EXPECT_FALSE(flash.waitForFinished(500)) << "the record did not wait for the lock";
    EXPECT_EQ(QFileInfo(logPath).size(), 0) << "a record was written while another held the lock";
    ::flock(held, LOCK_UN);
    ::close(held);
    ASSERT_TRUE(flash.waitForFinished(30000));
    EXPECT_EQ(flash.exitCode(), 0);
    EXPECT_EQ(LogRecords().size(), 1u);
}

}  // namespace
}  // namespace brennix::test
