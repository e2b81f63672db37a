// Our own port on a real pseudo-terminal: what each failure says, that reads
// and writes keep their time bounds, and that a device is held once under
// every name it has.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "brennix/port/SystemPort.h"

namespace brennix {
namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// A pseudo-terminal whose other side the test plays.
class Pty {
public:
    Pty() {
        int slave = -1;
        if (::openpty(&master_, &slave, nullptr, nullptr, nullptr) != 0) return;
        char name[64] = {};
        ::ttyname_r(slave, name, sizeof name);
        path_ = name;
        ::close(slave);
    }
    ~Pty() { CloseMaster(); }
    const std::string& Path() const { return path_; }
    int Master() const { return master_; }
    void CloseMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    void Send(const std::vector<std::uint8_t>& bytes) const {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

private:
    int master_ = -1;
    std::string path_;
};

// A process that holds `path` with flock(1), as a program that takes no lock
// files would; ended with its command by the destructor.
class Holder {
public:
    explicit Holder(const std::string& path) {
        pid_ = ::fork();
        if (pid_ == 0) {
            ::setpgid(0, 0);  // flock and its command end together
            // It waits for the lock: a probe of ours may hold it for a moment.
            ::execlp("flock", "flock", path.c_str(), "sleep", "30", nullptr);
            ::_exit(127);
        }
    }
    ~Holder() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
};

// Until `port` cannot be had, or a few seconds passed.
bool HeldElsewhere(const std::string& path) {
    for (int k = 0; k < 200; ++k) {
        SystemPort probe;
        const PortStatus failed = probe.Open(path, 9600);
        if (failed && failed->fault == PortFault::kBusy) return true;
        ::usleep(20000);
    }
    return false;
}

struct OpenCase {
    const char* name;
    std::string port;
    const char* firstLine;
    PortFault fault;
    const char* adviceStart;
};

TEST(SystemPortOpen, EachFailureSaysTheCodeOfItsCallAndWhatToDo) {
    const fs::path dir = fs::temp_directory_path() / ("brennix-port-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const OpenCase cases[] = {
        {"missing", "/dev/brennix-no-such-port", "Unable to open com port (Error: 2)",
         PortFault::kNotFound, "Serial ports on this system: COM2, ttyS10."},
        {"bare name looked up in /dev", "brennix-no-such-port",
         "Unable to open com port (Error: 2)", PortFault::kNotFound,
         "Serial ports on this system:"},
        {"nothing chosen", "", "Unable to open com port (Error: 2)", PortFault::kNotFound,
         "No port was chosen."},
        {"not a terminal", "/dev/null", "Unable to open com port (Error: 25)",
         PortFault::kNotSerial, "'/dev/null' is not a serial port."},
        {"a folder", dir.string(), "Unable to open com port (Error: 21)", PortFault::kOther, ""},
    };
    for (const OpenCase& c : cases) {
        SCOPED_TRACE(c.name);
        SystemPort port([] { return std::vector<std::string>{"ttyS10", "COM2"}; });
        const PortStatus failed = port.Open(c.port, 4681728);
        ASSERT_TRUE(failed.has_value());
        EXPECT_EQ(failed->FirstLine(), c.firstLine);
        EXPECT_EQ(failed->systemWords, std::strerror(failed->systemCode));
        EXPECT_EQ(failed->fault, c.fault);
        EXPECT_EQ(failed->advice.rfind(c.adviceStart, 0), 0u) << failed->advice;
        EXPECT_FALSE(port.IsOpen());
    }
    fs::remove_all(dir);
}

TEST(SystemPortIo, ReadsKeepOrderAndTheirTimeAndAHangUpIsAFailure) {
    Pty pty;
    ASSERT_FALSE(pty.Path().empty());
    SystemPort port;
    ASSERT_FALSE(port.Open(pty.Path(), 4681728));

    // Two bytes waiting: the first at once, the second on the next call.
    pty.Send({0x1B, 0x07});
    EXPECT_EQ(port.ReadByte(200).byte, 0x1B);
    EXPECT_EQ(port.ReadByte(0).byte, 0x07);

    const auto t0 = Clock::now();
    const ByteRead none = port.ReadByte(150);
    EXPECT_EQ(none.byte, -1);
    EXPECT_FALSE(none.failure);
    EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(150)) << "a read waits its time";

    // A purge drops what came before it, ours and the line's.
    pty.Send({1, 2, 3});
    ::usleep(20000);
    ASSERT_FALSE(port.Purge());
    EXPECT_EQ(port.ReadByte(0).byte, -1);

    pty.CloseMaster();
    const ByteRead cut = port.ReadByte(1000);
    ASSERT_TRUE(cut.failure.has_value());
    EXPECT_EQ(cut.failure->text, std::string(port_text::kRead));
    EXPECT_EQ(cut.failure->fault, PortFault::kGone);
    if (cut.failure->systemCode != 0) {
        EXPECT_EQ(cut.failure->systemCode, EIO) << "a hang-up reads as an I/O error, if any";
    }
    EXPECT_EQ(cut.failure->advice,
              "The port was closed from the other end (device unplugged or reset).");
}

// Nobody reads the line: the frame cannot go out, and the write says so
// within its time on the wire plus the margin, rather than letting the
// exchange end as a missing answer.
TEST(SystemPortIo, AWriteThatDoesNotFinishIsAFailure) {
    Pty pty;
    SystemPort port;
    ASSERT_FALSE(port.Open(pty.Path(), 4681728));
    const std::vector<std::uint8_t> frame(269, 0x55);
    PortStatus failed;
    int frames = 0;
    const auto t0 = Clock::now();
    while (!failed && frames < 2000) {
        failed = port.Write(frame);
        ++frames;
    }
    ASSERT_TRUE(failed.has_value()) << "the line never filled";
    EXPECT_EQ(failed->FirstLine(), "WriteFile function failed");
    EXPECT_EQ(failed->advice, "The port did not take the frame within 1001 ms.");
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(30));
}

TEST(SystemPortLock, ADeviceIsHeldOnceUnderEveryName) {
    Pty pty;
    const fs::path link =
        fs::temp_directory_path() / ("brennix-by-id-" + std::to_string(::getpid()));
    fs::remove(link);
    fs::create_symlink(pty.Path(), link);

    SystemPort first;
    ASSERT_FALSE(first.Open(link.string(), 4681728));
    for (const std::string& other : {pty.Path(), link.string()}) {
        SystemPort second;
        const PortStatus failed = second.Open(other, 4681728);
        ASSERT_TRUE(failed.has_value()) << other;
        EXPECT_EQ(failed->fault, PortFault::kBusy) << other;
        EXPECT_EQ(failed->advice, "The port is in use by another program.") << other;
    }
    first.Close();
    SystemPort again;
    EXPECT_FALSE(again.Open(pty.Path(), 9600)) << "closing lets the device go";

    EXPECT_EQ(PortIdentity(link.string()), PortIdentity(pty.Path()));
    EXPECT_NE(PortIdentity(pty.Path()), "");
    EXPECT_EQ(PortIdentity("/dev/brennix-no-such-port"), "");
    fs::remove(link);
}

TEST(SystemPortLock, AnotherProcessHoldingTheDeviceKeepsItUntilItEnds) {
    Pty pty;
    {
        Holder holder(pty.Path());
        ASSERT_TRUE(HeldElsewhere(pty.Path()));
        SystemPort port;
        const PortStatus failed = port.Open(pty.Path(), 4681728);
        ASSERT_TRUE(failed.has_value());
        EXPECT_EQ(failed->FirstLine(), "Unable to open com port (Error: 11)");
        EXPECT_EQ(failed->systemWords, std::strerror(EWOULDBLOCK));
    }
    // Its command, ended with it, may take a moment to let go of the descriptor.
    SystemPort port;
    PortStatus again = port.Open(pty.Path(), 4681728);
    for (int k = 0; k < 200 && again; ++k) {
        ::usleep(20000);
        again = port.Open(pty.Path(), 4681728);
    }
    EXPECT_FALSE(again) << "the holder's end lets the device go";
}

// Lock files that other programs leave in the shared lock folder: one naming
// a live process holds the port, an empty one or one naming a process that
// is gone holds nothing.
TEST(SystemPortLock, ForeignLockFilesCountOnlyWhileTheirHolderLives) {
    if (::access("/run/lock", W_OK) != 0) GTEST_SKIP() << "/run/lock is not ours to write";
    Pty pty;
    std::string flat = pty.Path().substr(5);  // "pts/3"
    std::replace(flat.begin(), flat.end(), '/', '_');
    const std::string lockFile = "/run/lock/LCK.." + flat;
    struct stat info {};
    ASSERT_EQ(::stat(pty.Path().c_str(), &info), 0);
    const std::string ours = "/run/lock/brennix-tty-" + std::to_string(major(info.st_rdev)) + "-" +
                             std::to_string(minor(info.st_rdev)) + ".lock";

    pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string stale[] = {"", "garbage\n", std::to_string(gone) + "\n"};
    for (const std::string& content : stale) {
        SCOPED_TRACE(content);
        std::ofstream(lockFile) << content;
        std::ofstream(ours) << content;
        SystemPort port;
        EXPECT_FALSE(port.Open(pty.Path(), 4681728)) << "a stale lock file holds nothing";
    }

    pid_t alive = ::fork();
    if (alive == 0) {
        ::execlp("sleep", "sleep", "30", nullptr);
        ::_exit(127);
    }
    // Named once it runs as itself.
    for (int k = 0; k < 500; ++k) {
        std::string comm;
        std::getline(std::ifstream("/proc/" + std::to_string(alive) + "/comm"), comm);
        if (comm == "sleep") break;
        ::usleep(10000);
    }
    char uucp[16];
    std::snprintf(uucp, sizeof uucp, "%10d\n", alive);
    std::ofstream(lockFile) << uucp;
    SystemPort port;
    const PortStatus failed = port.Open(pty.Path(), 4681728);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->fault, PortFault::kBusy);
    EXPECT_EQ(failed->advice, "The port is in use by another program (process " +
                                  std::to_string(alive) + ", sleep).");
    ::kill(alive, SIGTERM);
    ::waitpid(alive, nullptr, 0);
    ::unlink(lockFile.c_str());
}

// Another node of the same device (made with mknod) is the same device. A
// copy of a pseudo-terminal's node cannot be opened, so the lock is shown
// through the device number it is keyed on.
TEST(SystemPortLock, AnotherNodeOfTheDeviceIsTheSameDevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "mknod needs root";
    Pty pty;
    struct stat info {};
    ASSERT_EQ(::stat(pty.Path().c_str(), &info), 0);
    const fs::path node =
        fs::temp_directory_path() / ("brennix-node-" + std::to_string(::getpid()));
    fs::remove(node);
    ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0600, info.st_rdev), 0) << std::strerror(errno);
    EXPECT_EQ(PortIdentity(node.string()), PortIdentity(pty.Path()));
    fs::remove(node);
}

}  // namespace
}  // namespace brennix
