// The flasher against the simulated device, through a real pseudo-terminal
// and our own serial port.
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>
#include <tuple>

#include "FlashFixture.h"
#include "Interrupt.h"
#include "SimDevice.h"
#include "brennix/pack/Packer.h"
#include "brennix/update/Image.h"

namespace {

using namespace brennix::test;

// A checkout in a private folder is out of another user's reach: a copy of
// the program in `folder`, which anyone may enter. Empty when it cannot be made.
QString CopyAnyoneMayRun(const QTemporaryDir& folder) {
    // Mode 0755: the owner may write, anyone may read and run. QTemporaryDir makes its folder for
    // the owner alone, so the folder needs these rights as much as the program does; without them
    // another user could not even reach the file.
    const auto open = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                      QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    const QString exe = folder.filePath("brennix-flash");
    // The steps run in this order and stop at the first that fails, so an empty result covers them
    // all. The copy lives only as long as `folder`, whose destructor removes it: the caller must
    // keep the QTemporaryDir until the process has ended.
    if (!QFile::setPermissions(folder.path(), open) || !QFile::copy(BRENNIX_FLASH_EXE, exe) ||
        !QFile::setPermissions(exe, open))
        return {};
    return exe;
}

// The plain good run, checked from both ends: what the program prints, and what the device logged
// and holds. 2000 bytes at 256 a page are 7.8 pages, so eight are written.
TEST_F(SimFlash, ProgramsTheImageAndReturnsTheLineTo9600) {
    const QString img = MakeImage(2000);  // eight pages, the last one partial
    const QString port = StartSim();
    ASSERT_FALSE(port.isEmpty());

    const FlashRun run = Flash({"--port", port, "--image", img});
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains("Update OK")) << run.out.toStdString();

    // Eight pages are 2048 bytes; the 48 after the image's end must read 0xFF, so the last page is
    // filled up with that and not with zeros or leftovers.
    Bytes expected = image;
    expected.resize(2048, 0xFF);
    EXPECT_EQ(Dump(), expected);

    const QStringList log = Log();
    EXPECT_TRUE(log.contains("speed 4681728")) << log.join('\n').toStdString();
    // The last speed the device saw must be 9600 again, or the next program to talk to it would
    // meet the wrong rate. value(0) gives an empty string when no such line was logged, so that
    // case fails the comparison and does not index past the list.
    EXPECT_EQ(log.filter(QRegularExpression("^end speed")).value(0), "end speed 9600");
    // One F8 goes before each group of four F9: 1024 bytes are erased, then filled by four pages
    // of 256. Eight pages thus make two such groups, after a single F2 and F5.
    EXPECT_EQ(Requests(log), QStringList({"F2", "F5", "F8", "F9", "F9", "F9", "F9", "F8", "F9",
                                          "F9", "F9", "F9"}));
}

// Without --image the program must still have something to write. The test does not know those
// bytes, so it asks only that the device holds something afterwards.
TEST_F(SimFlash, EmbeddedImageByDefaultAndTrace) {
    const QString port = StartSim();
    const FlashRun run = Flash({"--port", port, "--trace"});
    // In these patterns a dot matches whatever character stands there, so bytes that may differ
    // from run to run do not matter. The request must end where the pattern does; the reply may go
    // on after it.
    EXPECT_EQ(run.exitCode, 0) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QRegularExpression("> 1B .. 00 00 F2 0E ..\n")))
        << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QRegularExpression("< 1B .. .. 00 00 0E")))
        << run.out.toStdString();
    EXPECT_FALSE(Dump().empty());
}

// One fault and how it must be told. The number after # picks the occurrence: F9#3 strikes the
// third F9, after two pages have been accepted.
struct FailureCase {
    const char* name;
    QStringList faults;
    const char* message;
    const char* lastRequest;  // no request after the failing one reaches the device
    const char* advice;       // how the line of what to do begins
};

// Joins the simulator fixture to a table row, so that a row gets a fresh device and its fault
// cannot reach into the next row.
class SimFlashFailure : public SimFlash, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(SimFlashFailure, ReportsTheFailure) {
    const auto& c = GetParam();
    // 3000 bytes are 12 pages and three erases, enough for the second F8 and the third F9 that the
    // table names to occur.
    const QString img = MakeImage(3000);
    const QString port = StartSim(c.faults);
    const FlashRun run = Flash({"--port", port, "--image", img});
    // Exit code 1 means that the unit failed; 2 is kept for bad arguments or images and 3 for a
    // port that cannot be opened. Flash() gives both output streams in `out`, which is why the
    // message can be looked for right behind ERROR.
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    // The system's own text, then one line of what to do.
    EXPECT_TRUE(run.out.contains(QString("ERROR\n") + c.message + "\n" + c.advice))
        << run.out.toStdString();
    // SkipEmptyParts drops the empty piece after the final newline; without it last() would be
    // that piece and not the advice.
    EXPECT_TRUE(run.out.split('\n', Qt::SkipEmptyParts).last().startsWith(c.advice))
        << "the advice is the last line: " << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("Update OK"));
    const QStringList requests = Requests(Log());
    // Fatal on purpose: last() on an empty list is not allowed, so the test must end here if the
    // device logged no request.
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.last(), c.lastRequest) << requests.join(' ').toStdString();
}

// Two things choose the advice. From the first erase on, it opens with the warning of an
// incomplete image, even when that erase was itself refused; F2 and F5 faults come earlier and
// have no warning. Then the kind of fault decides: a status from the unit is a refusal, while a
// cut reply, a wrong sequence or a wrong checksum is a damaged reply.
const FailureCase kFailures[] = {
    {"no_device", {"F2:noreply"}, "Brennix not found!", "F2", "No answer from the unit: "},
    {"cpu_id_unknown_function",
     {"F5:status=0xC1"},
     "Error Reading CPU-ID\nUNKNOWN FUNCTION",
     "F5",
     "The unit refused the image: "},
    {"erase_crypt_error",
     {"F8:status=0xC3"},
     "Error erasing Flash\nCRYPT ERROR",
     "F8",
     "The device may now hold an incomplete image: update it again before using it. "
     "The unit refused the image: "},
    {"write_cut_short",
     {"F9#3:cut=payload"},
     "Error writing Flash\nRECEIVE DATA CORRUPTED",
     "F9",
     "The device may now hold an incomplete image: update it again before using it. "
     "The reply came in damaged or in pieces: "},
    {"wrong_sequence",
     {"F9#2:badseq"},
     "Error writing Flash\nWRONG SEQUENCE",
     "F9",
     "The device may now hold an incomplete image: update it again before using it. "
     "The reply came in damaged or in pieces: "},
    {"bad_checksum",
     {"F8#2:badsum"},
     "Error erasing Flash\nWRONG CHECKSUM",
     "F8",
     "The device may now hold an incomplete image: update it again before using it. "
     "The reply came in damaged or in pieces: "},
};

// The row's name becomes part of the test's name, so it may hold only letters, digits and
// underscores and must be unique in the table.
INSTANTIATE_TEST_SUITE_P(Table, SimFlashFailure, ::testing::ValuesIn(kFailures),
                         [](const auto& row) { return std::string(row.param.name); });

// The device vanishes at its fourth F9: three pages were answered and the fourth was under way,
// hence "page 4 of 12" for 3000 bytes.
TEST_F(SimFlash, DeviceGoingAwayReportsThePortError) {
    const QString img = MakeImage(3000);
    const QString port = StartSim({"F9#4:vanish"});
    const FlashRun run = Flash({"--port", port, "--image", img});
    EXPECT_EQ(run.exitCode, 1) << run.out.toStdString();
    // The other end hung up: the system reports no error code for that.
    EXPECT_TRUE(
        run.out.contains("ERROR\nReadFile function failed\n"
                         "The port was closed from the other end (device unplugged or "
                         "reset). It stopped at page 4 of 12.\n"))
        << run.out.toStdString();
    // Tied to the end of the output, so nothing may follow the advice. The warning stands first
    // because erases and writes have already taken place.
    EXPECT_TRUE(
        run.out.endsWith("\nThe device may now hold an incomplete image: update it again "
                         "before using it. The unit went away during the update: check "
                         "that it is seated and its cable is plugged in, then update it "
                         "again.\n"))
        << run.out.toStdString();
}

// Whatever the stop signal, the update ends after its exchange, the port is let
// go and the exit code names the signal.
class SimFlashStop : public SimFlash,
                     public ::testing::WithParamInterface<brennix::test::StopSignal> {};

TEST_P(SimFlashStop, EndsAfterTheCurrentExchangeAndLetsThePortGo) {
    // 20000 bytes make 79 pages, long enough for the signal to arrive while pages are still being
    // written.
    const QString img = MakeImage(20000);
    const QString port = StartSim();
    QProcess flash;
    // A fatal failure inside the helper only leaves the helper; the macro turns it into an end of
    // this test, which would otherwise go on with a process that was never stopped as planned.
    ASSERT_NO_FATAL_FAILURE(FlashStoppedWhileWriting(
        flash, port, img, [](qint64 pid) { brennix::test::SendStopSignal(pid, GetParam()); }));
    // Checked before the exit code, which means nothing for a process that a signal has killed. A
    // normal exit shows that the program caught the signal and ended by itself.
    ASSERT_EQ(flash.exitStatus(), QProcess::NormalExit) << "killed by the signal";
    // The shell's convention for a program ended by a signal: 128 plus its number, so SIGTERM,
    // number 15, gives 143.
    EXPECT_EQ(flash.exitCode(), 128 + brennix::test::SignalNumber(GetParam()));
    EXPECT_TRUE(flash.readAll().contains("Update cancelled"));

    // The port was let go: the next run takes it and completes.
    const FlashRun again = Flash({"--port", port, "--image", img});
    // The new run starts from the first page, so it also shows that a device left half written can
    // be updated again.
    EXPECT_EQ(again.exitCode, 0) << again.out.toStdString();
    // A whole update is 2 requests to identify the device, 20 erases (79 pages in fours, rounded
    // up) and 79 writes: 101. The log holds both runs, so fewer than 202 requests means that the
    // first one did not reach its end.
    EXPECT_LT(Requests(Log()).size(), 2 * (2 + 20 + 79)) << "the first run stopped early";
}

// Signal numbers serve as the test names: they are unique, and digits are allowed there.
INSTANTIATE_TEST_SUITE_P(Signals, SimFlashStop,
                         ::testing::Values(brennix::test::StopSignal::kInterrupt,
                                           brennix::test::StopSignal::kTerminate,
                                           brennix::test::StopSignal::kHangUp),
                         [](const auto& row) {
                             return std::to_string(brennix::test::SignalNumber(row.param));
                         });

TEST_F(SimFlash, AReaderThatGoesAwayDoesNotAbortTheUpdate) {
    const QString img = MakeImage(20000);
    const QString port = StartSim();
    QProcess flash;
    flash.start(BRENNIX_FLASH_EXE, {"--port", port, "--image", img});
    ASSERT_TRUE(flash.waitForStarted(10000));
    // The first output must have come before the channel is closed, so that the reader leaves in
    // the middle of the update and not before it began.
    ASSERT_TRUE(flash.waitForReadyRead(10000));
    // As `brennix-flash … | head -1`: the pipe's reader is gone after one line.
    flash.closeReadChannel(QProcess::StandardOutput);
    // Later writes to the closed pipe fail with SIGPIPE or EPIPE. Neither may end the update, and
    // lost progress text must not turn a good update into a failing exit code.
    ASSERT_TRUE(flash.waitForFinished(60000));
    ASSERT_EQ(flash.exitStatus(), QProcess::NormalExit) << "killed by SIGPIPE";
    EXPECT_EQ(flash.exitCode(), 0);
    Bytes expected = image;
    // 79 pages of 256 bytes are 20224; a full match shows that pages went on being written after
    // the reader had left.
    expected.resize(20224, 0xFF);
    EXPECT_EQ(Dump(), expected);
}

// FlashApart keeps the two streams apart, so a script can read the result from one and leave the
// reason on the other. The reason must not appear in both.
TEST_F(SimFlash, ResultOnStandardOutputReasonOnStandardError) {
    const QString port = StartSim({"F2:noreply"});
    const FlashRun failed = FlashApart({"--port", port});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_TRUE(failed.out.endsWith("ERROR\n")) << failed.out.toStdString();
    EXPECT_FALSE(failed.out.contains("Brennix not found!"));
    EXPECT_TRUE(failed.err.startsWith("Brennix not found!\nNo answer from the unit: "))
        << failed.err.toStdString();
    // Counts line ends: one after the message and one after the advice, so any further line on
    // standard error fails here.
    EXPECT_EQ(failed.err.count('\n'), 2) << "the message, then one line of what to do";
}

// Refusals made once the options were read; the options' own are in
// tests/flash/OptionsTest.cpp, and one of them here shows how they end.
TEST_F(SimFlash, UsageErrorsExitTwoAndTouchNothing) {
    // A working device stands ready though most rows must never reach it: only then does its empty
    // request log prove that they were refused in time.
    const QString port = StartSim();
    const QString img = MakeImage(2000);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const QString folder = dir.filePath("folder");
    const QString missing = dir.filePath("no/such/folder/line.log");
    const struct {
        QStringList args;
        QString problem;
    } cases[] = {
        {{},
         "no unit to update: give its port with --port NAME, a fixture's ports with "
         "--ports-from FILE, or ports to wait for with --watch PATTERN"},
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"--port", port, "--log", "--json"},
         "--log got '--json', which looks like an option; give ./--json for a file named --json"},
        {{"--port", port, "--port", port}, "--port " + port + " was given twice"},
        {{"--port", port, "--image", img, "--log", folder},
         "--log: '" + folder + "' is not a regular file; give a file or a new name"},
        {{"--port", port, "--image", img, "--log", missing},
         "--log: cannot open '" + missing + "': No such file or directory"},
    };
    // Where a file named after an option would appear.
    const QString before = QDir::currentPath();
    // The child inherits the working folder of this process. A wrongly accepted "--log --json"
    // would create its file in the temporary folder, where the check below finds it and the
    // clean-up removes it.
    QDir::setCurrent(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // The checks in this loop are EXPECTs, which do not leave the test, so the former working
        // folder is restored after the loop even when a row fails.
        const FlashRun run = FlashApart(c.args);
        EXPECT_EQ(run.exitCode, 2);
        const QString said =
            "brennix-flash: " + c.problem + "\nTry 'brennix-flash --help' for more information.\n";
        // The whole text is compared, so extra lines fail as well as missing ones; as std::string
        // a mismatch is printed readably.
        EXPECT_EQ(run.err.toStdString(), said.toStdString());
        EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    }
    // The working folder belongs to the whole test process, so later tests would inherit the
    // temporary one if it were not put back.
    QDir::setCurrent(before);
    EXPECT_FALSE(QFile::exists(dir.filePath("--json"))) << "no file named after an option";
    EXPECT_FALSE(QFile::exists(missing));
    // The same value twice says nothing new and is taken.
    EXPECT_EQ(Flash({"--port", port, "--image", img, "--image", img}).exitCode, 0);
    // F2 opens an update, so its count is the number of runs that got as far as the device: none
    // from the table, one from the run just above.
    EXPECT_EQ(Requests(Log()).count("F2"), 1) << "only the last run reached the device";
}

// Files that cannot be packed images are refused before the port is opened.
TEST_F(SimFlash, RefusesWhatCannotBeAPackedImage) {
    using brennix::BiosHeader;
    const QString port = StartSim();
    struct Case {
        QString path;
        const char* says;
    };
    // One byte over the limit, the smallest file that must be refused for its size.
    Bytes tooLarge(brennix::kMaxImageSize + 1, 0);
    // The rows sit right at the limits: a header that claims 3001 bytes over 3000 present, a file
    // of 287 bytes where 288 are the least, a length of zero. A tab counts as a control character
    // as much as an escape does, since the header's text is shown on a terminal.
    const Case cases[] = {
        {MakeCrafted("escape.img", 3000, BiosHeader::Make(1, 0, 3000, 0, "\x1B[2Jwiped")),
         "control characters"},
        {MakeCrafted("tab.img", 3000, BiosHeader::Make(1, 0, 3000, 0, "a\tb")),
         "control characters"},
        {MakeCrafted("empty.img", 3000, BiosHeader::Make(1, 0, 0, 0, "nothing")),
         "nothing to program"},
        {MakeCrafted("claims.img", 3000, BiosHeader::Make(1, 0, 3001, 0, "more")), "claims 3001"},
        {WriteFile("short.img", Bytes(287, 0x41)), "at least 288"},
        {WriteFile("large.img", tooLarge), "holds more than 1048575"},
    };
    for (const Case& c : cases) {
        const FlashRun run = FlashApart({"--port", port, "--image", c.path});
        // Exit code 2, as for a wrong argument: the file is at fault, not the unit, and nothing is
        // gained by trying another device.
        EXPECT_EQ(run.exitCode, 2) << c.path.toStdString();
        EXPECT_TRUE(run.err.contains("does not look like a packed image")) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.says)) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("brennix-pack build")) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains("Writing update")) << run.out.toStdString();
    }
    // Asked once after the loop, for the log covers all the runs: a single request from any of the
    // rows would show here.
    EXPECT_TRUE(Requests(Log()).isEmpty()) << "nothing reached the device";
}

TEST_F(SimFlash, NamesAndTextsFromOutsideAreEscaped) {
    // The name holds an escape sequence, a bell and a carriage return. No such file exists, so the
    // program has to name it in its refusal. Exit code 2 and not 3 shows that the image is looked
    // at before port "x" is tried.
    const QString name = dir.filePath("evil\x1B[31m\a\r.img");
    const FlashRun run = FlashApart({"--port", "x", "--image", name});
    EXPECT_EQ(run.exitCode, 2);
    // Only the control characters are replaced, by \x and two hex digits; the printable "[31m"
    // after the escape stays, harmless as plain text.
    EXPECT_TRUE(run.err.contains("evil\\x1B[31m\\x07\\x0D.img")) << run.err.toStdString();
    for (const QString& text : {run.out, run.err}) {
        EXPECT_FALSE(text.contains('\x1B') || text.contains('\a') || text.contains('\r'));
    }
}

struct PortCase {
    const char* name;
    QString port;
    QStringList env;
    QString expected;  // the two lines of the message, or their start
    QString mentions;  // further on in the message
};

// GoogleTest finds this by its name and argument and uses it to print the row; otherwise a failure
// would show the struct as raw bytes.
void PrintTo(const PortCase& c, std::ostream* os) { *os << c.name; }

class SimFlashPortError : public SimFlash, public ::testing::WithParamInterface<PortCase> {};

TEST_P(SimFlashPortError, SaysWhatToDo) {
    const PortCase& c = GetParam();
    const FlashRun run = FlashApart({"--port", c.port}, c.env);
    // Code 3 and not 1: no unit was reached, so whoever runs the line should look at the fixture
    // before setting a unit aside.
    EXPECT_EQ(run.exitCode, 3) << "a port that cannot be opened is a fixture fault";
    EXPECT_TRUE(run.out.endsWith("ERROR\n")) << run.out.toStdString();
    EXPECT_TRUE(run.err.startsWith(c.expected)) << run.err.toStdString();
    // A row with nothing further to mention has an empty string here, which contains() finds in
    // any text.
    EXPECT_TRUE(run.err.contains(c.mentions)) << run.err.toStdString();
}

// The environment variable adds a made-up port to the list, so the first row has a name to look
// for whatever the machine itself has. Error 2 is ENOENT. /dev/null does open, but refuses
// terminal calls with ENOTTY, 25, which is how it is told from a serial port.
const PortCase kPortCases[] = {
    {"not_found",
     "/dev/brennix-no-such-port",
     {"BRENNIX_EXTRA_PORTS=/dev/brennix-listed-port"},
     "Unable to open com port (Error: 2)\nNo such file or directory. Serial ports on this "
     "system: ",
     "/dev/brennix-listed-port"},
    {"not_a_serial_port",
     "/dev/null",
     {},
     "Unable to open com port (Error: 25)\nInappropriate ioctl for device. '/dev/null' is not a "
     "serial port.\n",
     ""},
};

INSTANTIATE_TEST_SUITE_P(Table, SimFlashPortError, ::testing::ValuesIn(kPortCases),
                         [](const auto& row) { return std::string(row.param.name); });

// As root nothing stops a second opening of a device but our lock, which
// must hold under every name of the port.
TEST_F(SimFlash, APortInUseIsBusyUnderAnyOfItsNames) {
    const QString img = MakeImage(20000);
    // The second argument gives the device a second name, a link in the temporary folder beside
    // its pseudo-terminal. One simulator serves all the rounds.
    sim = std::make_unique<brennix::test::SimDevice>(QStringList{}, dir.filePath("by-id"));
    const QString port = sim->Port();
    // Both directions are tried: held by its real name and asked for by the link, then the
    // reverse. A lock tied to the text of the name would let the second opening through.
    std::vector<std::pair<QString, QString>> names = {{port, dir.filePath("by-id")},
                                                      {dir.filePath("by-id"), port}};
    // Root opens a device through a bind mount of its node as easily as by its own name.
    std::unique_ptr<BindMount> bound;
    if (IsRoot()) bound = std::make_unique<BindMount>(port, dir.filePath("bound"));
    // Where the mount is not permitted, as in some containers, this pair is left out and the two
    // link cases still run.
    if (bound && bound->Mounted()) names.push_back({port, dir.filePath("bound")});
    for (const auto& [first, second] : names) {
        QProcess flash;
        flash.start(BRENNIX_FLASH_EXE, {"--port", first, "--image", img});
        ASSERT_TRUE(flash.waitForStarted(10000));
        // The request log grows over the rounds, so progress is measured from its size at this
        // moment and not from zero.
        const int before = static_cast<int>(sim->Requests().size());
        // Waits up to 400 times 25 ms, ten seconds, for seven new requests: F2, F5, one erase and
        // four pages. By then the first program surely holds the port. waitForFinished serves as
        // the pause and also takes in the program's output.
        for (int tries = 0; tries < 400 && sim->Requests().size() <= before + 6; ++tries) {
            flash.waitForFinished(25);
        }
        ASSERT_GT(sim->Requests().size(), before + 6) << "the first update never got under way";

        const FlashRun second_run = FlashApart({"--port", second, "--image", img});
        EXPECT_EQ(second_run.exitCode, 3);
        // The code is that of the call that refused: root passes TIOCEXCL and
        // meets the lock (EWOULDBLOCK); anyone else is refused by the open (EBUSY).
        const QString refused = IsRoot() ? "(Error: 11)\nResource temporarily unavailable."
                                         : "(Error: 16)\nDevice or resource busy.";
        EXPECT_TRUE(second_run.err.startsWith(
            QString("Unable to open com port %1 The port is in "
                    "use by another program (process %2, brennix-flash).\n")
                .arg(refused)
                .arg(flash.processId())))
            << second_run.err.toStdString();

        // The refused program must not have changed the line's settings or sent anything: the
        // holder has to finish its update as if alone.
        ASSERT_TRUE(flash.waitForFinished(60000));
        EXPECT_EQ(flash.exitCode(), 0) << "the first update went on undisturbed";
    }
    Bytes expected = image;
    expected.resize(20224, 0xFF);
    EXPECT_EQ(Dump(), expected);
}

TEST_F(SimFlash, PermissionDeniedNamesTheGroupToJoin) {
    const QString port = StartSim();
    QProcess flash;
    // Root is needed to become another user and to change the port's group; root itself would
    // never be refused by file permissions.
    if (!brennix::test::RunAsNobody(flash)) GTEST_SKIP() << "needs root to act as another user";
    ASSERT_TRUE(brennix::test::ShareWithGroup(port, "dialout"));
    // Declared in the test and not in a helper, so that the folder and the program in it outlast
    // the run.
    QTemporaryDir reachable;
    const QString exe = CopyAnyoneMayRun(reachable);
    ASSERT_FALSE(exe.isEmpty());
    flash.start(exe, {"--port", port});
    ASSERT_TRUE(flash.waitForFinished(30000));
    EXPECT_EQ(flash.exitCode(), 3);
    const QString err = QString::fromUtf8(flash.readAllStandardError());
    EXPECT_TRUE(
        err.startsWith("Unable to open com port (Error: 13)\nPermission denied. The port "
                       "belongs to the group 'dialout': join it with 'sudo usermod -aG "
                       "dialout $USER'"))
        << err.toStdString();
}

// In the port's group already, yet refused (a freshly plugged adapter whose
// permissions udev has not set yet, a sandbox): joining the group mends nothing.
TEST_F(SimFlash, PermissionDeniedToAMemberOfThePortsGroupSaysSo) {
    const QString port = StartSim();
    QProcess flash;
    if (!brennix::test::RunAsNobody(flash)) GTEST_SKIP() << "needs root to act as another user";
    // The group is that user's own; the group may not read or write.
    const QByteArray native = QFile::encodeName(port);
    // Owner root and group 65534 with mode 0600: the user is a member of the port's group, but the
    // group has no rights, so the open fails with the same error 13 as in the test before. Only
    // the reason differs, and the advice must follow the reason.
    ASSERT_EQ(::chown(native.constData(), 0, 65534), 0);
    ASSERT_EQ(::chmod(native.constData(), 0600), 0);
    QTemporaryDir reachable;
    const QString exe = CopyAnyoneMayRun(reachable);
    ASSERT_FALSE(exe.isEmpty());
    flash.start(exe, {"--port", port});
    ASSERT_TRUE(flash.waitForFinished(30000));
    EXPECT_EQ(flash.exitCode(), 3);
    const QString err = QString::fromUtf8(flash.readAllStandardError());
    // The name of group 65534 differs between distributions, so it is looked up and not written
    // out.
    EXPECT_TRUE(err.contains("is in the group '" + QString(::getgrgid(65534)->gr_name) +
                             "' already, yet the port refused it"))
        << err.toStdString();
    EXPECT_FALSE(err.contains("usermod")) << err.toStdString();
}

TEST_F(SimLine, ThreeDevicesAtOnceEachWithItsOwnRecord) {
    const QString img = MakeImage(3000);  // 12 pages
    // Only the middle unit has a fault: its third F9 is refused. The two beside it must not
    // notice.
    const QStringList ports = StartSims({{}, {"F9#3:status=0xC3"}, {}});
    const QString log = dir.filePath("line.log");
    const FlashRun run = FlashApart(ports + QStringList{"--image", img, "--json", "--log", log});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    const auto records = Records(run.out);
    ASSERT_EQ(records.size(), 3u) << run.out.toStdString();

    const QJsonObject failed = For(records, sims[1]->Port());
    // The default of true makes a record without the field fail too, where plain toBool() would
    // take a missing "ok" for false.
    EXPECT_FALSE(failed["ok"].toBool(true));
    EXPECT_EQ(failed["step"].toString(), "write");
    EXPECT_EQ(failed["status"].toInt(), 0xC3);
    // Two pages were accepted, so the third begins at 0x08002000 + 2 * 256 = 0x08002200. `pages`
    // counts the accepted ones, while `address` names the one that was refused.
    EXPECT_EQ(failed["address"].toInteger(), 0x08002200);
    EXPECT_EQ(failed["pages"].toInt(), 2);
    EXPECT_EQ(failed["message"].toString(), "Error writing Flash\nCRYPT ERROR");
    EXPECT_EQ(failed["cpu_id"].toString().size(), 8);
    for (int i : {0, 2}) {
        const QJsonObject ok = For(records, sims[i]->Port());
        EXPECT_TRUE(ok["ok"].toBool()) << i;
        EXPECT_TRUE(ok["step"].isNull());
        EXPECT_EQ(ok["pages"].toInt(), 12);
        EXPECT_EQ(ok["image"].toObject()["version"].toString(), "3.1");
        EXPECT_EQ(ok["image"].toObject()["tag"].toString(), "CAFE0001");
        EXPECT_EQ(ok["image"].toObject()["bytes"].toInt(), 3000);
        sims[i]->Stop();
        EXPECT_EQ(sims[i]->Dump(), Padded(12)) << i;
    }
    // The reason also goes to standard error with its port in front, so a person can tell the
    // units apart while --json keeps standard output for the records.
    EXPECT_TRUE(run.err.contains(sims[1]->Port() + ": CRYPT ERROR")) << run.err.toStdString();

    // A second run appends to the same log; the fault has fired and all three pass.
    sims[0] = std::make_unique<brennix::test::SimDevice>();
    // Units 0 and 2 were stopped to read their contents, so new simulators take their places with
    // new port names. The arguments in `ports` are therefore out of date and are built afresh;
    // unit 1 has kept running.
    sims[2] = std::make_unique<brennix::test::SimDevice>();
    const FlashRun again =
        FlashApart({"--port", sims[0]->Port(), "--port", sims[1]->Port(), "--port", sims[2]->Port(),
                    "--image", img, "--log", log, "--quiet"});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains(
        QRegularExpression("PORT +RESULT +ATTEMPTS +CPU ID +SECONDS +MESSAGE\n")))
        << again.out.toStdString();
    // Three rows with OK at the first attempt: attempts are counted within a run, so the failure
    // in the run before does not show here.
    EXPECT_EQ(again.out.count(QRegularExpression(" OK +1 +[0-9A-F]{8} ")), 3)
        << again.out.toStdString();
    EXPECT_FALSE(again.out.contains("Progress")) << "quiet";

    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const auto logged = Records(QString::fromUtf8(f.readAll()));
    // Three records from each run: the log is added to, not replaced. One of the six is the
    // refused unit of the first run, which leaves five that are ok.
    ASSERT_EQ(logged.size(), 6u);
    EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                            [](const QJsonObject& r) { return r["ok"].toBool(); }),
              5);
    // Qt reports the rights of the current user in a group of bits of its own, 0x0700. The mask
    // leaves them out, since they depend on who runs the test; owner, group and others remain.
    EXPECT_EQ(f.permissions() & 0x7077,
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther)
        << "0644";
}

TEST_F(SimLine, ARetryStartsOverAndIsRecordedToo) {
    const QString img = MakeImage(3000);
    // The second F8 comes after four pages, so the failure is at 0x08002000 + 1024 = 0x08002400.
    // The fault strikes only that once, and the second attempt passes.
    const QStringList ports = StartSims({{"F8#2:status=0xC3"}, {}});
    const FlashRun run =
        FlashApart(ports + QStringList{"--image", img, "--json", "--retries", "1"});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    const auto records = Records(run.out);
    // Two records for the unit that was tried again and one for the other. The exit code is 0
    // because the last attempt decides, not the failed one before it.
    ASSERT_EQ(records.size(), 3u) << run.out.toStdString();
    const QJsonObject first = For(records, sims[0]->Port(), 1);
    EXPECT_EQ(first["step"].toString(), "erase");
    EXPECT_EQ(first["address"].toInteger(), 0x08002400);
    EXPECT_TRUE(For(records, sims[0]->Port(), 2)["ok"].toBool());
    EXPECT_TRUE(For(records, sims[1]->Port(), 1)["ok"].toBool());
    sims[0]->Stop();
    EXPECT_EQ(sims[0]->Dump(), Padded(12));
    // The second attempt began from the start: identify, CPU id, then the first erase again.
    const QStringList requests = Requests(sims[0]->Log());
    // A second F2 shows that the device was identified anew; going on at the failed erase would
    // have left only one.
    EXPECT_EQ(requests.count("F2"), 2) << requests.join(' ').toStdString();

    // A port that cannot be opened is not tried again.
    const FlashRun missing =
        FlashApart({"--port", dir.filePath("none"), "--image", img, "--json", "--retries", "3"});
    EXPECT_EQ(missing.exitCode, 3);
    // One record in spite of --retries 3, which would allow four attempts. Its system_error of 2
    // is ENOENT, since no such name exists.
    ASSERT_EQ(Records(missing.out).size(), 1u) << missing.out.toStdString();
    EXPECT_EQ(Records(missing.out)[0]["step"].toString(), "open");
    EXPECT_EQ(Records(missing.out)[0]["system_error"].toInt(), 2);
}

TEST_F(SimLine, AStopSignalEndsEveryPortWithItsRecord) {
    const QString img = MakeImage(20000);
    const QStringList ports = StartSims({{}, {}, {}});
    QProcess flash;
    flash.start(BRENNIX_FLASH_EXE, ports + QStringList{"--image", img, "--json"});
    ASSERT_TRUE(flash.waitForStarted(10000));
    // Waits up to ten seconds until the third unit has received three pages, so the signal meets
    // updates that are running.
    for (int tries = 0; tries < 400 && sims[2]->Log().filter("F9").size() < 3; ++tries) {
        flash.waitForFinished(25);
    }
    ASSERT_GE(sims[2]->Log().filter("F9").size(), 3) << "the update never got under way";
    brennix::test::SendStopSignal(flash.processId(), brennix::test::StopSignal::kTerminate);
    ASSERT_TRUE(flash.waitForFinished(30000));
    // 128 + 15 for SIGTERM. The signal decides the exit code here, not the 1 that failed units
    // would give.
    EXPECT_EQ(flash.exitCode(), 143);
    const auto records = Records(QString::fromUtf8(flash.readAllStandardOutput()));
    ASSERT_EQ(records.size(), 3u);
    for (const QJsonObject& r : records) {
        EXPECT_FALSE(r["ok"].toBool(true));
        EXPECT_TRUE(r["message"].toString().startsWith("Update cancelled"))
            << r["message"].toString().toStdString();
        // The full image is 79 pages, so fewer means that the unit was stopped on the way. An
        // update that had finished could not truthfully be called cancelled.
        EXPECT_LT(r["pages"].toInt(), 79);
    }
}

TEST_F(SimLine, APageCountsOnceItsReplyHasArrived) {
    const QString img = MakeImage(2560);  // ten pages: a line at every page
    // With ten pages a page is 10 percent. The tenth is sent but refused, so progress must stay at
    // 90; counting pages when they are sent would print 100 before the error.
    const QStringList ports = StartSims({{"F9#10:status=0xC3"}});
    const FlashRun run = Flash(ports + QStringList{"--image", img});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(run.out.contains("Progress: 90%\n")) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("Progress: 100%")) << "the last page was refused";
}

TEST_F(SimLine, VersionAndPortDetails) {
    const FlashRun version = FlashApart({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_TRUE(version.out.startsWith(QString("brennix-flash ") + BRENNIX_PROJECT_VERSION + "\n"))
        << version.out.toStdString();
    // A pattern, because the version and tag change with the image that is built in.
    EXPECT_TRUE(version.out.contains(
        QRegularExpression("Embedded image: version \\d+\\.\\d+, tag [0-9A-F]{8}")))
        << version.out.toStdString();

    const QStringList ports = StartSims({{}});
    // A pseudo-terminal is not expected among the system's serial ports, so the variable adds it.
    // ports[1] is the name that follows the first --port in the arguments.
    const FlashRun list =
        FlashApart({"--list-ports", "--json"}, {"BRENNIX_EXTRA_PORTS=" + ports[1]});
    EXPECT_EQ(list.exitCode, 0);
    const auto listed = Records(list.out);
    // The machine may have ports of its own in the list, so the entry is looked up by name and not
    // by position.
    const auto it = std::find_if(listed.begin(), listed.end(), [&](const QJsonObject& p) {
        return p["name"].toString() == ports[1];
    });
    ASSERT_NE(it, listed.end()) << list.out.toStdString();
    // QJsonObject gives its keys in sorted order, so the expected names are sorted too. Fields
    // without a value must still be present, as null, so that readers can count on the same keys.
    EXPECT_EQ(QStringList(it->keys()),
              QStringList({"description", "latency_timer_ms", "location", "manufacturer", "name",
                           "pid", "serial_number", "vid"}));
    EXPECT_TRUE((*it)["vid"].isNull());
    EXPECT_TRUE((*it)["latency_timer_ms"].isNull()) << "a pseudo-terminal has no adapter";
    // The names are separated by colons. Numbers compare by value and letters without regard to
    // case: 2, 3, 10. A plain comparison of characters would put Port3 first and port10 before
    // port2.
    const FlashRun natural =
        FlashApart({"--list-ports"}, {"BRENNIX_EXTRA_PORTS=/x/port10:/x/port2:/x/Port3"});
    EXPECT_TRUE(natural.out.contains("/x/port2\n/x/Port3\n/x/port10\n"))
        << "natural order: " << natural.out.toStdString();
    for (const QJsonObject& p : listed) {
        // Only ports with a USB identifier are checked, whichever the machine happens to have:
        // four upper-case hex digits, leading zeros kept.
        if (!p["vid"].isNull()) {
            EXPECT_TRUE(p["vid"].toString().contains(QRegularExpression("^[0-9A-F]{4}$")));
        }
    }
}

// Every program says what it is and how it is used, without a device or a display.
TEST(Programs, AnswerVersionAndHelpAndRefuseWhatTheyDoNotKnow) {
    struct Program {
        const char* exe;
        const char* name;
        QStringList bad;  // a usage error
    };
    // The window program is listed only in builds that define its macro. Its empty list of bad
    // arguments makes the loop pass over the usage check for it.
    const Program programs[] = {
        {BRENNIX_FLASH_EXE, "brennix-flash", {"--port"}},
        {BRENNIX_SIM_EXE, "brennix-sim", {"--frobnicate"}},
        {BRENNIX_PACK_EXE, "brennix-pack", {"build", "--in"}},
#ifdef BRENNIX_UPDATE_EXE
        {BRENNIX_UPDATE_EXE, "brennix-update", {}},
#endif
    };
    // The lambda returns a value, so it cannot use ASSERT, which needs a void function; a timeout
    // is recorded and the checks after it still run.
    const auto run = [](const char* exe, const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A program that opened its window system before reading --help or --version would fail
        // here, as it would on a server without a display.
        env.remove("DISPLAY");
        env.remove("QT_QPA_PLATFORM");  // --help and --version need no window system
        p.setProcessEnvironment(env);
        p.start(exe, args);
        EXPECT_TRUE(p.waitForFinished(30000));
        return std::make_tuple(p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                               QString::fromUtf8(p.readAllStandardError()));
    };
    for (const Program& program : programs) {
        SCOPED_TRACE(program.name);
        const auto [versionCode, version, versionErr] = run(program.exe, {"--version"});
        EXPECT_EQ(versionCode, 0) << versionErr.toStdString();
        EXPECT_TRUE(
            version.startsWith(QString(program.name) + " " + BRENNIX_PROJECT_VERSION + "\n"))
            << version.toStdString();
        const auto [helpCode, help, helpErr] = run(program.exe, {"--help"});
        EXPECT_EQ(helpCode, 0) << helpErr.toStdString();
        EXPECT_TRUE(help.startsWith(QString("Usage: ") + program.name)) << help.toStdString();
        EXPECT_TRUE(help.contains("Exit codes:")) << help.toStdString();
        EXPECT_TRUE(help.contains("--version")) << help.toStdString();
        // With more than one bad argument the first is a subcommand, and the hint has to name it:
        // "Try 'brennix-pack build --help'". With one argument the hint names the program alone.
        if (!program.bad.isEmpty()) {
            const auto [badCode, badOut, badErr] = run(program.exe, program.bad);
            EXPECT_EQ(badCode, 2);
            EXPECT_TRUE(
                badErr.endsWith(QString("Try '") + program.name +
                                QString(program.bad.size() > 1 ? " " + program.bad[0] : "") +
                                " --help' for more information.\n"))
                << badErr.toStdString();
        }
    }
    // Asked of the flasher alone, outside the loop, since the shared checks cover only the first
    // line of --version.
    const auto [flashCode, flashVersion, flashErr] = run(BRENNIX_FLASH_EXE, {"--version"});
    EXPECT_TRUE(flashVersion.contains("Embedded image: version ")) << flashVersion.toStdString();
}

}  // namespace
