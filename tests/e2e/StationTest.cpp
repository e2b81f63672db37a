// A station that runs itself: units found as they are plugged in, fixture
// labels, records that trace a unit, and exit codes that tell a unit's fault
// from the fixture's.
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSysInfo>
#include <QThread>
#include <algorithm>

#include "FlashFixture.h"
#include "Interrupt.h"

namespace brennix::test {
namespace {

// Reads a running flasher's records as they come.
class RecordReader {
public:
    explicit RecordReader(QProcess& process) : process_(process) {}
    // Waits until `count` records have come, or the time is up.
    bool WaitFor(std::size_t count, int ms = 30000) {
        QElapsedTimer clock;
        clock.start();
        while (records_.size() < count && clock.elapsed() < ms) {
            process_.waitForReadyRead(50);
            buffer_ += process_.readAllStandardOutput();
            for (int end; (end = buffer_.indexOf('\n')) >= 0;) {
                records_.push_back(QJsonDocument::fromJson(buffer_.left(end)).object());
                buffer_.remove(0, end + 1);
            }
            if (process_.state() == QProcess::NotRunning && process_.bytesAvailable() == 0) break;
        }
        return records_.size() >= count;
    }
    const std::vector<QJsonObject>& Records() const { return records_; }

private:
    QProcess& process_;
    QByteArray buffer_;
    std::vector<QJsonObject> records_;
};

TEST_F(SimLine, AStationFlashesEachUnitAsItComesAndAgainOnlyAfterItLeft) {
    const QString img = MakeImage(1024);
    QFile imageFile(img);
    ASSERT_TRUE(imageFile.open(QIODevice::ReadOnly));
    const QString sha256 =
        QCryptographicHash::hash(imageFile.readAll(), QCryptographicHash::Sha256).toHex();
    ASSERT_TRUE(QDir(dir.path()).mkdir("fixture"));
    const QString slot = dir.filePath("fixture/unit");

    QProcess flash;
    flash.start(BRENNIX_FLASH_EXE,
                {"--watch", "bench=" + slot + "*", "--count", "3", "--json", "--image", img});
    ASSERT_TRUE(flash.waitForStarted(10000));
    RecordReader reader(flash);

    auto first = std::make_unique<SimDevice>(QStringList{}, slot + "A");
    ASSERT_TRUE(reader.WaitFor(1)) << "the first unit was not found";
    // It stays plugged in: it is not flashed again.
    EXPECT_FALSE(reader.WaitFor(2, 1500)) << "a unit still in place was flashed twice";
    EXPECT_EQ(first->Requests().count("F2"), 1);

    // Unplugged, then a unit that refuses a page in the same place.
    first->Stop();
    QThread::msleep(600);  // more than two looks for ports
    auto second = std::make_unique<SimDevice>(QStringList{"F9#1:status=0xC3"}, slot + "A");
    ASSERT_TRUE(reader.WaitFor(2)) << "the unit that came back was not flashed";
    auto third = std::make_unique<SimDevice>(QStringList{}, slot + "B");
    ASSERT_TRUE(reader.WaitFor(3)) << "the third unit was not found";

    ASSERT_TRUE(flash.waitForFinished(30000)) << "--count 3 did not end the station";
    EXPECT_EQ(flash.exitCode(), 1) << "one of the three failed";
    const auto& records = reader.Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[0]["ok"].toBool());
    EXPECT_FALSE(records[1]["ok"].toBool());
    EXPECT_EQ(records[1]["message"].toString(), "Error writing Flash\nCRYPT ERROR");
    EXPECT_TRUE(records[2]["ok"].toBool());
    EXPECT_EQ(records[2]["port"].toString(), slot + "B");
    for (const QJsonObject& r : records) {
        EXPECT_EQ(r["label"].toString(), "bench");
        EXPECT_EQ(r["run"].toString(), records[0]["run"].toString()) << "one run";
        EXPECT_FALSE(r["run"].toString().isEmpty());
        EXPECT_EQ(r["station"].toString(), QSysInfo::machineHostName());
        EXPECT_EQ(r["image"].toObject()["sha256"].toString(), sha256);
        EXPECT_TRUE(r["final"].toBool());
    }
    second->Stop();
    third->Stop();
    EXPECT_EQ(third->Requests().count("F2"), 1);
}

TEST_F(SimLine, FixtureLabelsNameUnitsInTableAndRecords) {
    const QString img = MakeImage(1024);
    const QStringList ports = StartSims({{}, {"F8#1:status=0xC3"}});
    const QString fixture = dir.filePath("fixture.txt");
    QFile f(fixture);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("# the two slots of the bench\nleft " + ports[1] + "\n\n  right\t" + ports[3] +
             "   # refuses\n")
                .toUtf8());
    f.close();
    const QString log = dir.filePath("line.jsonl");
    const FlashRun run =
        FlashApart({"--ports-from", fixture, "--image", img, "--log", log, "--quiet"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains(QRegularExpression("LABEL +PORT +RESULT +ATTEMPTS")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(
        QRegularExpression("\nleft +" + QRegularExpression::escape(ports[1]) + " +OK ")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(
        QRegularExpression("\nright +" + QRegularExpression::escape(ports[3]) + " +FAILED ")))
        << run.out.toStdString();
    QFile records(log);
    ASSERT_TRUE(records.open(QIODevice::ReadOnly));
    const auto kept = Records(QString::fromUtf8(records.readAll()));
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(For(kept, ports[1])["label"].toString(), "left");
    EXPECT_EQ(For(kept, ports[3])["label"].toString(), "right");

    // A fixture file with a line that names no port is a usage error.
    QFile bad(dir.filePath("bad.txt"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("left\n");
    bad.close();
    const FlashRun refused = FlashApart({"--ports-from", bad.fileName()});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains("line 1")) << refused.err.toStdString();
}

// "slot 1=..." was meant as a label: a usage error, not a station that waits
// for ever on a pattern that matches nothing. A pattern that matches nothing
// now is said once when the station starts, and the station still waits.
TEST_F(SimFlash, AWatchLabelWithABlankIsRefusedAndAnEmptyPatternIsSaidOnce) {
    const QString img = MakeImage(1024);
    const FlashRun refused = FlashApart({"--watch", "slot 1=" + dir.filePath("unit*")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.startsWith("brennix-flash: --watch 'slot 1=" + dir.filePath("unit*") +
                                       "': the label 'slot 1' may hold only letters"))
        << refused.err.toStdString();

    QProcess flash;
    flash.start(BRENNIX_FLASH_EXE, {"--watch", dir.filePath("later/unit*"), "--image", img});
    ASSERT_TRUE(flash.waitForStarted(10000));
    QThread::msleep(800);  // several looks for ports
    SendStopSignal(flash.processId(), StopSignal::kInterrupt);
    ASSERT_TRUE(flash.waitForFinished(30000));
    EXPECT_EQ(flash.exitCode(), 0);
    const QString err = QString::fromUtf8(flash.readAllStandardError());
    EXPECT_EQ(err.count("does not exist; the pattern matches nothing until it does"), 1)
        << err.toStdString();
    EXPECT_TRUE(err.contains("the folder '" + dir.filePath("later") + "'")) << err.toStdString();
}

// A port that cannot be opened is the fixture's fault; a unit that fails is
// the unit's. A script can tell the two apart.
TEST_F(SimLine, ExitCodesTellAFixtureFaultFromAUnitFault) {
    const QString img = MakeImage(1024);
    const QString missing = dir.filePath("no-such-port");
    struct Case {
        const char* name;
        std::vector<QStringList> sims;
        bool withMissing;
        int exitCode;
    };
    const Case cases[] = {
        {"only a port missing", {}, true, 3},
        {"a good unit and a port missing", {{}}, true, 3},
        {"a failed unit and a port missing", {{"F2:noreply"}}, true, 1},
        {"a failed unit", {{"F2:noreply"}}, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sims.clear();
        QStringList args = StartSims(c.sims);
        if (c.withMissing) args << "--port" << missing;
        const FlashRun run = FlashApart(args + QStringList{"--image", img, "--quiet"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out.toStdString() << run.err.toStdString();
    }
}

// Records on standard output, and the operator still sees progress and the
// table on the terminal that standard error is.
TEST_F(SimLine, JsonOnATerminalShowsProgressOnStandardError) {
    const QString img = MakeImage(8192);
    const QStringList ports = StartSims({{}, {}});
    const TerminalRun run = RunOnTerminal(
        BRENNIX_FLASH_EXE, ports + QStringList{"--image", img, "--json"}, 24, 120, true);
    EXPECT_EQ(run.exitCode, 0) << run.terminal;
    const auto records = Records(QString::fromStdString(run.out));
    EXPECT_EQ(records.size(), 2u) << "nothing but records on standard output";
    EXPECT_NE(run.terminal.find("%"), std::string::npos) << "progress on the terminal";
    EXPECT_NE(run.terminal.find("PORT"), std::string::npos) << "the table on the terminal";
    EXPECT_NE(run.terminal.find("Update OK"), std::string::npos) << run.terminal;
}

// The table is the last word: the progress block stays above it, drawn no
// more, whether it shows a line per unit or one line for all of them.
TEST_F(SimLine, NothingIsDrawnAfterTheTable) {
    const QString img = MakeImage(8192);
    for (const int rows : {24, 3}) {
        SCOPED_TRACE(rows);
        const QStringList ports = StartSims({{}, {}, {}});
        const TerminalRun run =
            RunOnTerminal(BRENNIX_FLASH_EXE, ports + QStringList{"--image", img}, rows, 120);
        EXPECT_EQ(run.exitCode, 0) << run.terminal;
        const std::size_t table = run.terminal.rfind("RESULT");
        ASSERT_NE(table, std::string::npos) << run.terminal;
        const std::string after = run.terminal.substr(table);
        EXPECT_EQ(after.find('\x1b'), std::string::npos) << "drawn after the table: " << after;
        EXPECT_EQ(after.find('%'), std::string::npos) << "progress after the table: " << after;
        EXPECT_EQ(std::count(after.begin(), after.end(), '\n'), 4) << after;
    }
}

}  // namespace
}  // namespace brennix::test
