// One update per device whatever it is called, stops that do not wait for a
// trickling device, and a flasher that runs out of files without falling over.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <cerrno>
#include <cstring>

#include "FlashFixture.h"
#include "Interrupt.h"

namespace brennix::test {
namespace {

TEST_F(SimFlash, OneDeviceUnderTwoNamesInOneRunIsAUsageError) {
    const QString port = StartSim();
    const QString link = dir.filePath("by-id");
    ASSERT_TRUE(QFile::link(port, link));
    std::vector<QString> aliases = {link};
    std::unique_ptr<BindMount> bound;
    if (IsRoot()) {
        // Another node of the same device number; it cannot be opened, but it is that device.
        struct stat info {};
        ASSERT_EQ(::stat(port.toStdString().c_str(), &info), 0);
        const QString node = dir.filePath("node");
        ASSERT_EQ(::mknod(node.toStdString().c_str(), S_IFCHR | 0600, info.st_rdev), 0);
        aliases.push_back(node);
        bound = std::make_unique<BindMount>(port, dir.filePath("bound"));
        if (bound->Mounted()) aliases.push_back(dir.filePath("bound"));
    }
    for (const QString& alias : aliases) {
        SCOPED_TRACE(alias.toStdString());
        const FlashRun run = FlashApart({"--port", port, "--port", alias});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(run.err.startsWith("brennix-flash: --port " + port + " and --port " + alias +
                                       " are the same port\n"))
            << run.err.toStdString();
    }
    EXPECT_TRUE(Requests(Log()).isEmpty()) << "nothing reached the device";
}

// A lock planted for a port, as nobody or as root: a lock file naming `pid`
// ("self": the process that stays behind holding it), or a flock on
// `flockFile`. Ends, and its lock file goes, with the test.
class Planted {
public:
    Planted(bool asNobody, const QString& lockFile, const QString& pid, const QString& flockFile)
        : lockFile_(lockFile) {
        if (asNobody && !RunAsNobody(process_)) return;
        if (!lockFile.isEmpty()) {
            QFile::remove(lockFile);
            process_.start("sh", {"-c",
                                  "pid=$1; [ \"$pid\" = self ] && pid=$$; "
                                  "printf '%10d\\n' \"$pid\" > \"$0\" && echo held && exec cat",
                                  lockFile, pid});
        } else {
            process_.start("flock", {flockFile, "sh", "-c", "echo held; exec cat"});
        }
        while (!process_.canReadLine() && process_.waitForReadyRead(10000)) {
        }
        held_ = process_.readLine().trimmed() == "held";
    }
    ~Planted() {
        process_.closeWriteChannel();
        if (!process_.waitForFinished(10000)) process_.kill();
        if (!lockFile_.isEmpty()) QFile::remove(lockFile_);
    }
    bool Held() const { return held_; }
    qint64 Pid() const { return process_.processId(); }

private:
    QString lockFile_;
    QProcess process_;
    bool held_ = false;
};

// Anyone may write a lock file in a folder open to all, or flock our lock
// file, which anyone can read: only a lock of one who could open the port
// itself keeps root's update from it, and the message names its holder.
TEST_F(SimFlash, LocksPlantedByOneWhoCannotUseThePortDoNotHoldIt) {
    if (!IsRoot()) GTEST_SKIP() << "needs root to plant locks as another user";
    const QString port = StartSim();
    const QString img = MakeImage(1024);
    struct stat info {};
    ASSERT_EQ(::stat(port.toStdString().c_str(), &info), 0);
    const QString ours = QString("/run/lock/brennix-tty-%1-%2.lock")
                             .arg(major(info.st_rdev))
                             .arg(minor(info.st_rdev));
    // Our lock file as the program leaves it behind.
    const bool made = !QFile::exists(ours);
    QFile(ours).open(QIODevice::Append);
    const QString flat = QString(port).remove(0, 5).replace('/', '_');  // "pts_3"

    const struct {
        const char* name;
        bool asNobody;
        QString lockFile;  // empty: a flock on our lock file
        const char* pid;
        const char* holder;  // who the message names, if it holds the port
    } cases[] = {
        {"nobody's lock file in /tmp", true, "/tmp/LCK.." + flat, "1", nullptr},
        {"nobody's lock file in /run/lock", true, "/run/lock/LCK.." + flat, "1", nullptr},
        {"nobody holding our lock", true, "", "", nullptr},
        {"root's lock file in /run/lock", false, "/run/lock/LCK.." + flat, "self", "cat"},
        {"root holding our lock", false, "", "", "flock"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Planted planted(c.asNobody, c.lockFile, c.pid, ours);
        ASSERT_TRUE(planted.Held());
        const FlashRun run = FlashApart({"--port", port, "--image", img});
        if (c.holder == nullptr) {
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        } else {
            EXPECT_EQ(run.exitCode, 3);
            EXPECT_TRUE(run.err.contains(
                QString("The port is in use by another program (process %1, %2).\n")
                    .arg(planted.Pid())
                    .arg(c.holder)))
                << run.err.toStdString();
        }
    }
    if (made) QFile::remove(ours);
}

// A device that trickles its reply cannot hold a stop: the wait for the
// reply ends at the signal, and the record says the update was cancelled.
TEST_F(SimLine, AStopDuringATrickledReplyIsACancelNotAMissingDevice) {
    const QStringList args = StartSims({{"F5:drip=190"}});
    QProcess flash;
    flash.start(BRENNIX_FLASH_EXE, args + QStringList{"--json"});
    ASSERT_TRUE(flash.waitForStarted(10000));
    for (int k = 0; k < 1000 && !sims[0]->Requests().contains("F5"); ++k) flash.waitForFinished(5);
    ASSERT_TRUE(sims[0]->Requests().contains("F5")) << "the CPU identifier was never asked for";
    QElapsedTimer since;
    since.start();
    SendStopSignal(flash.processId(), StopSignal::kTerminate);
    ASSERT_TRUE(flash.waitForFinished(10000));
    // Not the trickle's 3 s, nor the wait's end: the signal.
    EXPECT_LT(since.elapsed(), 2000);
    EXPECT_EQ(flash.exitCode(), 143);
    const auto records = Records(QString::fromUtf8(flash.readAllStandardOutput()));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["step"].toString(), "cpu-id");
    EXPECT_TRUE(records[0]["message"].toString().startsWith("Update cancelled"))
        << records[0]["message"].toString().toStdString();
}

// A stop while a page's reply is on its way: the reply still counts if it
// comes within the grace, and the record then says what the device holds.
// A reply that does not come in time leaves its page sent but unconfirmed,
// though the device took it.
TEST_F(SimLine, AStopDuringAPageReplyRecordsWhatTheDeviceHolds) {
    const QString img = MakeImage(1280);  // five pages
    const struct {
        const char* fault;
        int pages;    // in the record
        int written;  // on the device
        const char* message;
    } cases[] = {
        {"F9#3:delay=120", 3, 3, "Update cancelled; the device may hold a partial image."},
        {"F9#5:delay=120", 5, 5,
         "Update cancelled after the whole image was written (all 5 pages confirmed); the line "
         "was not returned to 9600 baud."},
        {"F9#3:delay=3000", 2, 3,
         "Update cancelled; page 3 of 5 was sent but not confirmed: the device may hold a "
         "partial image."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        sims.clear();
        const QStringList args = StartSims({{c.fault}});
        QProcess flash;
        flash.start(BRENNIX_FLASH_EXE, args + QStringList{"--image", img, "--json"});
        ASSERT_TRUE(flash.waitForStarted(10000));
        const QString fired = QString("fault ") + c.fault;
        for (int k = 0; k < 2000 && !sims[0]->Log().contains(fired); ++k) flash.waitForFinished(2);
        ASSERT_TRUE(sims[0]->Log().contains(fired)) << "the page was never sent";
        SendStopSignal(flash.processId(), StopSignal::kTerminate);
        ASSERT_TRUE(flash.waitForFinished(10000));
        EXPECT_EQ(flash.exitCode(), 143);
        const auto records = Records(QString::fromUtf8(flash.readAllStandardOutput()));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0]["pages"].toInt(), c.pages);
        EXPECT_EQ(records[0]["step"].toString(), "write");
        EXPECT_EQ(records[0]["message"].toString(), c.message);
        sims[0]->Stop();
        EXPECT_EQ(sims[0]->Dump(), Padded(static_cast<std::size_t>(c.written)));
    }
}

// On a retry the stop speaks of the retry's own page, though the unit's final
// record counts the most pages any attempt had acknowledged.
TEST_F(SimLine, AStopDuringARetryNamesThePageOfThatAttempt) {
    const QString img = MakeImage(1280);  // five pages
    // The first attempt is refused at its last page; the retry's third page is late.
    const QStringList args = StartSims({{"F9#5:status=0xC3", "F9#8:delay=3000"}});
    QProcess flash;
    flash.start(BRENNIX_FLASH_EXE, args + QStringList{"--image", img, "--json", "--retries", "1"});
    ASSERT_TRUE(flash.waitForStarted(10000));
    for (int k = 0; k < 3000 && !sims[0]->Log().contains("fault F9#8:delay=3000"); ++k) {
        flash.waitForFinished(2);
    }
    ASSERT_TRUE(sims[0]->Log().contains("fault F9#8:delay=3000")) << "the retry never got there";
    SendStopSignal(flash.processId(), StopSignal::kTerminate);
    ASSERT_TRUE(flash.waitForFinished(10000));
    EXPECT_EQ(flash.exitCode(), 143);
    const auto records = Records(QString::fromUtf8(flash.readAllStandardOutput()));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1]["attempt"].toInt(), 2);
    EXPECT_EQ(records[1]["pages"].toInt(), 4) << "the most that any attempt got";
    EXPECT_EQ(records[1]["message"].toString(),
              "Update cancelled; page 3 of 5 was sent but not confirmed: the device may hold a "
              "partial image.");
}

// Every port takes a few descriptors; with few allowed the flasher must say
// that, port by port, and neither abort nor blame a busy port. 16 files hold
// the program's own and those of a few ports: sixteen units started together
// run out.
TEST_F(SimLine, SixteenPortsWithFewFilesAllowedEndWithARecordEach) {
#if defined(__SANITIZE_ADDRESS__)
    // UndefinedBehaviorSanitizer needs a pipe of its own to check a virtual
    // call; with every descriptor taken it reports the call as a fault.
    GTEST_SKIP() << "the sanitizers need free descriptors of their own";
#endif
    std::vector<QStringList> faults(16);
    const QStringList ports = StartSims(faults);
    const QString img = MakeImage(1024);
    QProcess flash;
    const QStringList args = QStringList{"-c",
                                         "ulimit -n 16 && exec \"$0\" \"$@\"",
                                         BRENNIX_FLASH_EXE,
                                         "--json",
                                         "--image",
                                         img,
                                         "--log",
                                         dir.filePath("line.jsonl")} +
                             ports;
    flash.start("bash", args);
    ASSERT_TRUE(flash.waitForFinished(120000));
    ASSERT_EQ(flash.exitStatus(), QProcess::NormalExit) << "no abort";
    const QString err = QString::fromUtf8(flash.readAllStandardError());
    const auto records = Records(QString::fromUtf8(flash.readAllStandardOutput()));
    ASSERT_EQ(records.size(), 16u) << err.toStdString();
    EXPECT_FALSE(err.contains("busy")) << err.toStdString();
    EXPECT_FALSE(err.contains("in use by another program")) << err.toStdString();
    const QString limit =
        "Too many open files. This program may have 16 files open at once (ulimit -n): raise that "
        "limit or update fewer devices at once.";
    EXPECT_TRUE(err.contains(limit)) << err.toStdString();
    int failed = 0;
    bool unitFailed = false;
    for (const auto& r : records) {
        if (r["ok"].toBool()) continue;
        ++failed;
        // A unit whose port was opened may still run out when the port is
        // opened again at 9600: that unit failed, not the fixture.
        unitFailed = unitFailed || r["step"].toString() != "open";
        EXPECT_EQ(r["system_error"].toInt(), EMFILE);
        EXPECT_TRUE(r["message"].toString().endsWith("\n" + limit))
            << r["message"].toString().toStdString();
    }
    ASSERT_GT(failed, 0) << "the limit was never reached";
    EXPECT_EQ(flash.exitCode(), unitFailed ? 1 : 3)
        << "ports that cannot be opened are a fixture fault, not a unit's";
    // No lock is left behind: every device can be had again at once.
    const FlashRun again = FlashApart(QStringList{"--quiet", "--image", img} + ports);
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
}

}  // namespace
}  // namespace brennix::test
