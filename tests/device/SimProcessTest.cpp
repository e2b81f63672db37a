// brennix-sim itself, over a real pseudo-terminal, as the updater uses it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <thread>

#include "Programs.h"
#include "SimProcess_linux.h"
#include "brennix/link/Commands.h"
#include "brennix/link/Crc16.h"
#include "brennix/sim/Device.h"

namespace brennix::sim {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Bounds a hang only; a healthy run answers in milliseconds.
constexpr int kPatienceMs = 10000;

// A file that cannot be opened reads as an empty string, the same as an empty file. Callers may
// therefore poll a log before it exists, and tests that care about the difference check fs::exists
// separately.
std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The log is written as events happen; wait until `line` shows up in it.
bool WaitForLogLine(const fs::path& log, const std::string& line) {
    // The steady clock keeps the deadline right even if the system time is changed during the
    // wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // The added newline keeps a line that is still being written from counting as a match. The
        // whole file is read again on each pass.
        if (ReadText(log).find(line + "\n") != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool WaitUntilGone(const fs::path& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatienceMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // symlink_status looks at the path itself and not at what it points to, so a link left
        // dangling still counts as present.
        if (!fs::exists(fs::symlink_status(path))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void WriteText(const fs::path& path, const std::string& text) {
    // The stream is a temporary: it is flushed and closed at the end of this statement, so a
    // simulator asked right afterwards sees the full text. Earlier content is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

// Gives each test a directory of its own for logs, dumps, links and PID files, and kills a
// background simulator that a test did not get to stop.
class SimProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Test name plus clock count keeps runs apart, including the same test run twice or in
        // parallel processes.
        dir = fs::path(::testing::TempDir()) /
              ("brennix-sim-" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
               std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        // A simulator left in the background by a failed test.
        if (backgroundPid > 0) test::SendSignal(backgroundPid, SIGKILL);
        fs::remove_all(dir);
    }

    // For runs that are expected to return to the caller. Tests that talk to a simulator in the
    // foreground use test::SimProcess instead, which kills its child when it goes out of scope.
    test::Finished Run(const std::vector<std::string>& args) {
        return test::RunToEnd(BRENNIX_SIM_EXE, args, (dir / "stderr").string(), kPatienceMs);
    }

    fs::path dir;
    // 0 means there is nothing to kill. A test sets it as soon as a PID file can be read and puts
    // it back to 0 once that process is gone, so that TearDown does not signal a PID the system
    // may have given to another process.
    long backgroundPid = 0;
};

TEST_F(SimProcessTest, ServesTheUpdaterAtTheUpdateSpeedOnly) {
    const fs::path log = dir / "log";
    const fs::path dump = dir / "dump";
    const fs::path link = dir / "port";
    test::SimProcess sim(BRENNIX_SIM_EXE,
                         {"--cpu-id", "44332211", "--flash-size", "4096", "--log", log.string(),
                          "--dump", dump.string(), "--link", link.string()});
    EXPECT_EQ(fs::read_symlink(link), sim.PortPath());

    test::Port port(sim.PortPath());
    port.SetSpeed(frame::kIdleBaud);
    port.Write(frame::Encode(1, CodeOf(Command::kIdentify), {}));
    // The request must be on record as ignored before the speed changes, or it might still be
    // unread when the new speed takes effect. The last byte is the XOR of those before it: 1B ^ 01
    // ^ F2 ^ 0E = E6.
    ASSERT_TRUE(WaitForLogLine(log, "ignored 9600 1B 01 00 00 F2 0E E6")) << ReadText(log);

    port.SetSpeed(frame::kUpdateBaud);
    port.Write(frame::Encode(2, CodeOf(Command::kIdentify), {}));
    // A frame without payload is 7 bytes. Had request 1 been answered, its reply would come first
    // and carry sequence 1 instead of 2.
    EXPECT_EQ(port.Read(7, kPatienceMs), frame::Encode(2, 0, {}))
        << "nothing for the ignored request";

    // The same byte order as the --cpu-id text, 44332211. The checksum word below is taken over
    // these bytes, so the two must agree.
    const Bytes id{0x44, 0x33, 0x22, 0x11};
    const std::uint16_t word = Crc16(id);
    // The first four bytes are 0x08002000, low byte first; the last two are the CRC of the CPU ID,
    // also low byte first.
    Bytes erase{0x00,
                0x20,
                0x00,
                0x08,
                static_cast<std::uint8_t>(word),
                static_cast<std::uint8_t>(word >> 8)};
    port.Write(frame::Encode(3, CodeOf(Command::kErase), erase));
    EXPECT_EQ(port.Read(7, kPatienceMs), frame::Encode(3, 0, {}));
    Bytes page(frame::kPageSize);
    // Multiplying by 3 and keeping the low byte gives 256 different values before repeating (k =
    // 86 gives 258, stored as 2), so a shifted or swapped byte shows up in the dump.
    for (std::size_t k = 0; k < page.size(); ++k) page[k] = static_cast<std::uint8_t>(k * 3);
    // A write carries the same six leading bytes as the erase, followed by the page data.
    Bytes write = erase;
    write.insert(write.end(), page.begin(), page.end());
    port.Write(frame::Encode(4, CodeOf(Command::kWrite), write));
    EXPECT_EQ(port.Read(7, kPatienceMs), frame::Encode(4, 0, {}));

    // The process has to end first: the dump, the removed link and the closing log line are all
    // checked as it leaves them on exit.
    EXPECT_EQ(sim.Terminate(), 0);
    // The comparison is exact, so the dump starts with the written page and ends right after it,
    // however large the flash is.
    EXPECT_EQ(ReadText(dump), std::string(page.begin(), page.end()));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    const std::string text = ReadText(log);
    for (const char* line :
         {"speed 9600\n", "speed 4681728\n", "rx 1B 02 00 00 F2 0E E5\n",
          "tx 1B 02 00 00 00 0E 17\n", "tx 1B 04 00 00 00 0E 11\n", "end speed 4681728\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << " missing from\n" << text;
    }
    // The log opens with 9600 although the test set that speed only after the simulator had
    // started and printed its port.
    EXPECT_TRUE(text.starts_with("speed 9600\n")) << text;
}

TEST_F(SimProcessTest, VanishClosesThePortAndEnds) {
    const fs::path dump = dir / "dump";
    // A fault names a command, which of its requests to hit, counted from 1, and what happens:
    // here the first F2 makes the port vanish.
    test::SimProcess sim(BRENNIX_SIM_EXE, {"--fault", "F2#1:vanish", "--dump", dump.string()});
    test::Port port(sim.PortPath());
    port.SetSpeed(frame::kUpdateBaud);
    port.Write(frame::Encode(1, CodeOf(Command::kIdentify), {}));
    EXPECT_TRUE(port.Read(1, 200).empty());
    // No signal is sent; the simulator ends by itself, and a vanished port still counts as a
    // normal exit.
    EXPECT_EQ(sim.WaitForExit(kPatienceMs), 0);
    EXPECT_TRUE(fs::exists(dump));
    // The dump is made even on this way out, and is empty because no page was written.
    EXPECT_EQ(fs::file_size(dump), 0u);
}

const Bytes kIdentify1 = frame::Encode(1, CodeOf(Command::kIdentify), {});
const Bytes kIdentify2 = frame::Encode(2, CodeOf(Command::kIdentify), {});
// A reply repeats the sequence number of its request and has status 0 where the request has its
// command code.
const Bytes kReply1 = frame::Encode(1, 0, {});
const Bytes kReply2 = frame::Encode(2, 0, {});

TEST_F(SimProcessTest, EndsOnEachStopSignalRemovingItsPidFileLast) {
    const fs::path pid = dir / "sim.pid";
    const fs::path dump = dir / "dump";
    const fs::path log = dir / "log";
    // All three runs share the same paths, so the later ones also show that a dump and a log left
    // by an earlier run do not stop a start.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        test::SimProcess sim(BRENNIX_SIM_EXE, {"--pid-file", pid.string(), "--dump", dump.string(),
                                               "--log", log.string()});
        // The constructor returns once the port path has been printed, so the PID file must
        // already be complete by then.
        EXPECT_EQ(ReadText(pid), std::to_string(sim.Pid()) + "\n");
        EXPECT_EQ(sim.Stop(signal), 0);
        EXPECT_FALSE(fs::exists(pid));
        EXPECT_TRUE(fs::exists(dump));
        // Nobody opened the port in this test, so the speed at the end is still the 9600 it began
        // with.
        EXPECT_TRUE(ReadText(log).ends_with("end speed 9600\n")) << ReadText(log);
    }
}

TEST_F(SimProcessTest, AnswersAtAnySpeedWhenTold) {
    test::SimProcess sim(BRENNIX_SIM_EXE, {"--any-speed"});
    test::Port port(sim.PortPath());
    // The first test shows this speed being ignored without the option.
    port.SetSpeed(frame::kIdleBaud);
    port.Write(kIdentify1);
    EXPECT_EQ(port.Read(kReply1.size(), kPatienceMs), kReply1);
}

TEST_F(SimProcessTest, ATrickledReplyArrivesWholeAndAheadOfTheNext) {
    const fs::path log = dir / "log";
    // The first reply goes out byte by byte, 20 ms apart, so its 7 bytes take over 100 ms.
    test::SimProcess sim(BRENNIX_SIM_EXE, {"--fault", "F2#1:drip=20", "--log", log.string()});
    test::Port port(sim.PortPath());
    port.SetSpeed(frame::kUpdateBaud);
    Bytes both = kIdentify1;
    both.insert(both.end(), kIdentify2.begin(), kIdentify2.end());
    // Both requests go out in one write, so the second is already waiting while the first reply
    // trickles. An answer sent too early would land in the middle of it.
    port.Write(both);
    Bytes expected = kReply1;
    expected.insert(expected.end(), kReply2.begin(), kReply2.end());
    EXPECT_EQ(port.Read(expected.size(), kPatienceMs), expected);
    EXPECT_EQ(sim.Terminate(), 0);
    EXPECT_NE(ReadText(log).find("fault F2#1:drip=20\ntx 1B 01 00 00 00 0E 14\n"),
              std::string::npos)
        << "one log line for the whole reply\n"
        << ReadText(log);
}

// The control file is read before a request is answered: written before the
// request, its word is on record right ahead of that request.
TEST_F(SimProcessTest, AnAdapterPassesRepliesWholeAtThePeriodItsFileSays) {
    const fs::path log = dir / "log";
    const fs::path control = dir / "adapter.ctl";
    // The control file does not exist yet, so the period starts at the 16 given on the command
    // line.
    test::SimProcess sim(BRENNIX_SIM_EXE, {"--latency-timer", "16", "--latency-file",
                                           control.string(), "--log", log.string()});
    test::Port port(sim.PortPath());
    port.SetSpeed(frame::kUpdateBaud);
    port.Write(kIdentify1);
    EXPECT_EQ(port.Read(kReply1.size(), kPatienceMs), kReply1);
    EXPECT_TRUE(ReadText(log).starts_with("speed 9600\nlatency 16\nspeed 4681728\nrx "))
        << ReadText(log);

    // A file saying 0 and no file at all both bring back the 16 from the command line. The second
    // "1" stands between them so that removing the file is a real change of period, from 1 to 16.
    const struct {
        std::optional<std::string> control;  // nothing: no file
        const char* logged;
    } kSteps[] = {
        {"1\n", "latency 1\n"},
        {"0\n", "latency 16\n"},
        {"1\n", "latency 1\n"},
        {std::nullopt, "latency 16\n"},
    };
    // Sequence 1 was used by kIdentify1 above; the steps send 2 to 5, which makes each request's
    // rx line unique in the log.
    std::uint8_t seq = 1;
    for (const auto& step : kSteps) {
        SCOPED_TRACE(step.logged);
        if (step.control) {
            WriteText(control, *step.control);
        } else {
            fs::remove(control);
        }
        ++seq;
        const Bytes request = frame::Encode(seq, CodeOf(Command::kIdentify), {});
        port.Write(request);
        // Reading the reply before the log means the request has been handled by the time its rx
        // line is looked for.
        EXPECT_EQ(port.Read(7, kPatienceMs), frame::Encode(seq, 0, {}));
        const std::string text = ReadText(log);
        const std::size_t rx = text.find("rx " + frame::Hex(request) + "\n");
        ASSERT_NE(rx, std::string::npos) << text;
        // Everything before the rx line must end with the expected latency line, so nothing else
        // may be logged between the two.
        EXPECT_TRUE(text.substr(0, rx).ends_with(step.logged)) << text;
    }
    EXPECT_EQ(sim.Terminate(), 0);
}

TEST_F(SimProcessTest, BackgroundReturnsOnceTheDeviceAnswersAndLetsGoOfOutput) {
    const fs::path pid = dir / "sim.pid";
    const fs::path log = dir / "log";
    const fs::path dump = dir / "dump";
    const fs::path link = dir / "port";
    // Old content that must be gone afterwards: the check at the end wants the log to start with
    // the new run's first line.
    WriteText(log, "an earlier run\n");
    const test::Finished started =
        Run({"--background", "--pid-file", pid.string(), "--log", log.string(), "--dump",
             dump.string(), "--link", link.string()});
    // Taken before the first ASSERT, because a failed one leaves the test at once and TearDown
    // needs the PID to clean up.
    if (fs::exists(pid)) backgroundPid = std::stol(ReadText(pid));
    ASSERT_TRUE(started.outClosed) << "the simulator holds the caller's standard output";
    ASSERT_EQ(started.exitCode, 0) << started.err;
    ASSERT_TRUE(started.out.ends_with("\n"));
    const std::string portPath = started.out.substr(0, started.out.size() - 1);
    EXPECT_EQ(portPath.find('\n'), std::string::npos) << "one line: " << started.out;
    EXPECT_EQ(fs::read_symlink(link), portPath);
    ASSERT_GT(backgroundPid, 0);
    EXPECT_EQ(ReadText(pid), std::to_string(backgroundPid) + "\n");

    test::Port port(portPath);
    port.SetSpeed(frame::kUpdateBaud);
    port.Write(kIdentify1);
    EXPECT_EQ(port.Read(kReply1.size(), kPatienceMs), kReply1);

    // The PID is the serving process's: stopping it ends the simulator.
    test::SendSignal(backgroundPid, SIGTERM);
    // The serving process is not the one Run started and waited for, so its end is seen through
    // its PID file. That file is removed last, so the dump, link and log are final from here on.
    ASSERT_TRUE(WaitUntilGone(pid));
    backgroundPid = 0;
    EXPECT_TRUE(fs::exists(dump));
    EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    const std::string text = ReadText(log);
    EXPECT_TRUE(text.starts_with("speed 9600\n")) << text;
    EXPECT_TRUE(text.ends_with("end speed 4681728\n")) << text;
}

TEST_F(SimProcessTest, BackgroundStartThatFailsSaysWhyOnceAndLeavesNoPidFile) {
    const fs::path pid = dir / "sim.pid";
    const fs::path taken = dir / "taken";
    // An ordinary file sits where the link should go; the simulator must leave it alone and not
    // replace it.
    WriteText(taken, "not a link\n");
    const test::Finished started =
        Run({"--background", "--pid-file", pid.string(), "--link", taken.string()});
    if (fs::exists(pid)) backgroundPid = std::stol(ReadText(pid));
    // 1 is for a start that fails, as opposed to the 2 that ExpectRefused wants for a usage error.
    EXPECT_EQ(started.exitCode, 1);
    EXPECT_TRUE(started.out.empty()) << started.out;
    // Full equality, not a search: the message would fail the test if both the launching and the
    // background process printed it.
    EXPECT_EQ(started.err,
              "brennix-sim: --link " + taken.string() + " exists and is not a symlink\n");
    EXPECT_FALSE(fs::exists(pid));
    EXPECT_EQ(ReadText(taken), "not a link\n");
}

// What a refused --log, --dump or --pid-file must look like: a usage error,
// before any port is made, the file where it points untouched.
void ExpectRefused(const test::Finished& run, const std::string& why) {
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.empty()) << "a port was made: " << run.out;
    EXPECT_TRUE(run.err.starts_with("brennix-sim: ")) << run.err;
    EXPECT_NE(run.err.find(why), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.ends_with("\nTry 'brennix-sim --help' for more information.\n")) << run.err;
}

TEST_F(SimProcessTest, RefusesToWriteThroughALinkOrIntoADirectory) {
    const fs::path other = dir / "other";
    // Each case holds the option, a function that plants an obstacle at the path, and a fragment
    // of the expected reason.
    const std::vector<std::tuple<const char*, std::function<void(const fs::path&)>, const char*>>
        cases{
            {"--log", [&](const fs::path& p) { fs::create_symlink(other, p); }, "symbolic link"},
            {"--dump", [&](const fs::path& p) { fs::create_symlink(other, p); }, "symbolic link"},
            {"--pid-file", [&](const fs::path& p) { fs::create_symlink(other, p); },
             "symbolic link"},
            {"--log", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file"},
            {"--dump", [](const fs::path& p) { fs::create_directory(p); }, "not a regular file"},
        };
    for (const auto& [option, plant, why] : cases) {
        SCOPED_TRACE(std::string(option) + " " + why);
        const fs::path path = dir / "planted";
        // Cases share one path, so the previous obstacle goes first. remove_all deletes a symlink
        // itself and does not follow it to the target.
        fs::remove_all(path);
        // The target exists, so the links do not dangle and writing through one would change this
        // text.
        WriteText(other, "someone else's\n");
        plant(path);
        ExpectRefused(Run({option, path.string()}), why);
        EXPECT_EQ(ReadText(other), "someone else's\n");
    }
}

TEST_F(SimProcessTest, RefusesAnotherUsersFileEvenToRoot) {
    if (!test::IsSuperuser()) GTEST_SKIP() << "only the superuser can give a file away";
    const fs::path log = dir / "theirs.log";
    WriteText(log, "their log\n");
    ASSERT_TRUE(test::GiveToNobody(log.string()));
    // File permissions would not stop root from writing here, so the refusal has to come from
    // comparing the owner.
    ExpectRefused(Run({"--log", log.string()}), "belongs to another user");
    EXPECT_EQ(ReadText(log), "their log\n");
}

}  // namespace
}  // namespace brennix::sim
