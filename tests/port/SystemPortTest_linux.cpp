// Our own port on a real pseudo-terminal: what each failure says, that reads
// and writes keep their time bounds, and that a device is held once under
// every name it has.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "brennix/link/Timing.h"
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

// Until another process holds the device, or a few seconds passed. Not
// probed through our port: it makes the terminal exclusive while open, and
// the holder's own open, if it came then, would fail for anyone but root.
bool HeldElsewhere(const std::string& path) {
    for (int k = 0; k < 200; ++k) {
        const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
            ::close(fd);
            if (held) return true;
        }
        ::usleep(20000);
    }
    return false;
}

// A child running sleep, once it runs as itself (named "sleep").
pid_t Sleeper() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execlp("sleep", "sleep", "30", nullptr);
        ::_exit(127);
    }
    for (int k = 0; k < 500; ++k) {
        std::string comm;
        std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), comm);
        if (comm == "sleep") break;
        ::usleep(10000);
    }
    return pid;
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
    EXPECT_EQ(cut.failure->text, std::string(Text(LinkText::kRead)));
    EXPECT_EQ(cut.failure->fault, PortFault::kGone);
    if (cut.failure->systemCode != 0) {
        EXPECT_EQ(cut.failure->systemCode, EIO) << "a hang-up reads as an I/O error, if any";
    }
    EXPECT_EQ(cut.failure->advice,
              "The port was closed from the other end (device unplugged or reset).");
}

// Nobody reads the line: the frame cannot go out, and the write says so
// within 100 ms a byte plus 1000 ms, rather than letting the exchange end as
// a missing answer. One byte at a time, so that the write that finds the line
// full waits 1.1 s, not the 27.9 s of a page's frame.
TEST(SystemPortIo, AWriteThatDoesNotFinishIsAFailure) {
    EXPECT_EQ(timing::WriteBudget(269), std::chrono::milliseconds(27900)) << "a page write's frame";
    Pty pty;
    SystemPort port;
    ASSERT_FALSE(port.Open(pty.Path(), 4681728));
    const std::vector<std::uint8_t> frame(1, 0x55);
    PortStatus failed;
    int frames = 0;
    const auto t0 = Clock::now();
    while (!failed && frames < 2000 * 269) {
        failed = port.Write(frame);
        ++frames;
    }
    ASSERT_TRUE(failed.has_value()) << "the line never filled";
    EXPECT_EQ(failed->FirstLine(), "WriteFile function failed");
    EXPECT_EQ(failed->advice, "The port did not take the frame within 1100 ms.");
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

// Whoever meets the port held reads from our lock file who holds it: the file
// is readable by all, whatever the umask the holder runs with.
TEST(SystemPortLock, TheLockFileIsReadableByAllWhateverTheUmask) {
    Pty pty;
    struct stat node {};
    ASSERT_EQ(::stat(pty.Path().c_str(), &node), 0);
    const std::string name = "brennix-tty-" + std::to_string(major(node.st_rdev)) + "-" +
                             std::to_string(minor(node.st_rdev)) + ".lock";
    const mode_t before = ::umask(077);
    SystemPort port;
    const PortStatus failed = port.Open(pty.Path(), 4681728);
    ::umask(before);
    ASSERT_FALSE(failed.has_value());
    std::optional<fs::path> found;
    for (const char* dir : {"/run/lock", "/var/lock", "/tmp"}) {
        if (fs::exists(fs::path(dir) / name)) {
            found = fs::path(dir) / name;
            break;
        }
    }
    ASSERT_TRUE(found) << "no " << name;
    struct stat file {};
    ASSERT_EQ(::stat(found->c_str(), &file), 0);
    if (file.st_uid == ::geteuid()) {
        EXPECT_EQ(file.st_mode & 07777, 0644u) << *found;
    }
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

    const pid_t alive = Sleeper();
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

// A lock file naming a live process holds the port only if that process can
// have written it: one that began after the file was written got a number
// given again, and one running another program than the file names is not
// its writer.
TEST(SystemPortLock, AForeignLockFileHoldsOnlyForTheProcessThatWroteIt) {
    if (::access("/run/lock", W_OK) != 0) GTEST_SKIP() << "/run/lock is not ours to write";
    Pty pty;
    std::string flat = pty.Path().substr(5);  // "pts/3"
    std::replace(flat.begin(), flat.end(), '/', '_');
    const std::string lockFile = "/run/lock/LCK.." + flat;
    const pid_t sleeper = Sleeper();
    const struct {
        const char* name;
        const char* after;  // what follows the number on its line
        bool old;           // written an hour before the process began
        bool holds;
    } cases[] = {
        {"written before the process began", "", true, false},
        {"naming another program", " minicom root", false, false},
        {"naming the process's own program", " sleep root", false, true},
        {"naming it by the program's path", " /usr/bin/sleep", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char line[64];
        std::snprintf(line, sizeof line, "%10d%s\n", sleeper, c.after);
        std::ofstream(lockFile) << line;
        if (c.old) {
            const timespec anHourAgo{::time(nullptr) - 3600, 0};
            const timespec times[2] = {anHourAgo, anHourAgo};
            ASSERT_EQ(::utimensat(AT_FDCWD, lockFile.c_str(), times, 0), 0) << std::strerror(errno);
        }
        SystemPort port;
        const PortStatus failed = port.Open(pty.Path(), 4681728);
        if (c.holds) {
            ASSERT_TRUE(failed.has_value());
            EXPECT_EQ(failed->advice, "The port is in use by another program (process " +
                                          std::to_string(sleeper) + ", sleep).");
        } else {
            EXPECT_FALSE(failed) << failed->advice;
        }
    }
    ::kill(sleeper, SIGTERM);
    ::waitpid(sleeper, nullptr, 0);
    ::unlink(lockFile.c_str());
}

// A process under the number `pid`, running sleep, made by having the
// system hand out that number next; -1 where it cannot be made.
pid_t SleeperNumbered(pid_t pid) {
    for (int tries = 0; tries < 200; ++tries) {
        {
            std::ofstream last("/proc/sys/kernel/ns_last_pid");
            last << pid - 1;
            last.flush();
            if (!last) return -1;
        }
        const pid_t child = ::fork();
        if (child == 0) {
            if (::getpid() == pid) ::execlp("sleep", "sleep", "30", nullptr);
            ::_exit(0);
        }
        if (child == pid) return child;
        if (child > 0) ::waitpid(child, nullptr, 0);
    }
    return -1;
}

// A user who may not use the port flocks our lock file, hands the
// descriptor to a child and ends: the kernel's list still names the parent,
// and once root's next process gets that number the list names root. Only
// the child really holds the lock, and only as far as it could use the port.
TEST(SystemPortLock, ALockIsHeldByWhoHoldsItNowNotByTheNumberThatTookIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    const struct passwd* user = ::getpwnam("nobody");
    if (user == nullptr) GTEST_SKIP() << "no user 'nobody' to act as";
    if (::access("/run/lock", W_OK) != 0) GTEST_SKIP() << "/run/lock is not ours to write";
    Pty pty;
    ASSERT_FALSE(pty.Path().empty());
    struct stat info {};
    ASSERT_EQ(::stat(pty.Path().c_str(), &info), 0);
    const std::string ours = "/run/lock/brennix-tty-" + std::to_string(major(info.st_rdev)) + "-" +
                             std::to_string(minor(info.st_rdev)) + ".lock";
    const bool made = ::access(ours.c_str(), F_OK) != 0;
    if (made) std::ofstream{ours};

    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t parent = ::fork();
    ASSERT_GE(parent, 0);
    if (parent == 0) {
        ::close(ready[0]);
        pid_t child = -1;
        const int fd = ::setresgid(user->pw_gid, user->pw_gid, user->pw_gid) == 0 &&
                               ::setresuid(user->pw_uid, user->pw_uid, user->pw_uid) == 0
                           ? ::open(ours.c_str(), O_RDONLY)
                           : -1;
        if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            child = ::fork();
            if (child == 0) {
                ::close(ready[1]);
                ::pause();
                ::_exit(0);
            }
        }
        (void)!::write(ready[1], &child, sizeof child);
        ::_exit(0);
    }
    ::close(ready[1]);
    pid_t holder = -1;
    const bool told = ::read(ready[0], &holder, sizeof holder) == sizeof holder;
    ::close(ready[0]);
    ::waitpid(parent, nullptr, 0);
    ASSERT_TRUE(told && holder > 0) << "the lock was not taken";
    const pid_t reused = SleeperNumbered(parent);
    const auto end = [&] {
        if (reused > 0) ::kill(reused, SIGKILL);
        ::kill(holder, SIGKILL);
        if (reused > 0) ::waitpid(reused, nullptr, 0);
        if (made) ::unlink(ours.c_str());
    };
    if (reused < 0) {
        end();
        GTEST_SKIP() << "the system would not hand out a number again here";
    }

    {
        SystemPort port;
        const PortStatus failed = port.Open(pty.Path(), 4681728);
        EXPECT_FALSE(failed) << failed->advice;
    }
    // The child could use the port now: its lock counts, and it is the one named.
    ASSERT_EQ(::chmod(pty.Path().c_str(), 0666), 0);
    std::string name;
    std::getline(std::ifstream("/proc/" + std::to_string(holder) + "/comm"), name);
    SystemPort port;
    const PortStatus failed = port.Open(pty.Path(), 4681728);
    ASSERT_TRUE(failed.has_value());
    EXPECT_EQ(failed->advice, "The port is in use by another program (process " +
                                  std::to_string(holder) + ", " + name + ").");
    end();
}

// Who may keep a port from others. Anyone may write a lock file in a folder
// open to all, or flock a lock file anyone can read; only the lock of one
// who could open the device itself counts, and the message names the
// process that holds it.
struct Account {
    uid_t uid = 0;
    gid_t group = 0;  // a group it belongs to
};

std::optional<Account> Named(const char* name) {
    const struct passwd* user = ::getpwnam(name);
    if (user == nullptr) return std::nullopt;
    return Account{user->pw_uid, user->pw_gid};
}

// A user who belongs to a group only as one of its listed members.
std::optional<Account> ListedMember() {
    std::optional<Account> found;
    ::setgrent();
    while (const struct group* g = ::getgrent()) {
        for (char** member = g->gr_mem; *member != nullptr && !found; ++member) {
            const struct passwd* user = ::getpwnam(*member);
            if (user != nullptr && user->pw_uid != 0 && user->pw_gid != g->gr_gid) {
                found = Account{user->pw_uid, g->gr_gid};
            }
        }
        if (found) break;
    }
    ::endgrent();
    return found;
}

// A process that, as the real and effective user given, writes its PID into
// `lockFile` or else holds a flock on `flockFile`, until the test is done.
class Planter {
public:
    Planter(Account real, uid_t effective, const std::string& lockFile,
            const std::string& flockFile)
        : lockFile_(lockFile) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            int failed = 0;
            if (::setgroups(0, nullptr) != 0 ||
                ::setresgid(real.group, real.group, real.group) != 0 ||
                ::setresuid(real.uid, effective, effective) != 0) {
                failed = errno;
            } else if (!lockFile.empty()) {
                const int fd = ::open(lockFile.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                char line[16];
                const int n = std::snprintf(line, sizeof line, "%10d\n", ::getpid());
                if (fd < 0 || ::write(fd, line, static_cast<std::size_t>(n)) != n) failed = errno;
                if (fd >= 0) ::close(fd);
            } else {
                const int fd = ::open(flockFile.c_str(), O_RDONLY);
                if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) != 0) failed = errno;
            }
            (void)!::write(ready[1], &failed, sizeof failed);
            ::pause();
            ::_exit(0);
        }
        ::close(ready[1]);
        if (pid_ < 0 || ::read(ready[0], &failed_, sizeof failed_) != sizeof failed_) failed_ = -1;
        ::close(ready[0]);
    }
    ~Planter() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (!lockFile_.empty()) ::unlink(lockFile_.c_str());
    }
    // 0 once it writes or holds its lock; the code that stopped it otherwise.
    int Failed() const { return failed_; }
    // "process 123, name", as the port says it.
    std::string Named() const {
        std::string comm;
        std::getline(std::ifstream("/proc/" + std::to_string(pid_) + "/comm"), comm);
        return "process " + std::to_string(pid_) + ", " + comm;
    }

private:
    std::string lockFile_;
    pid_t pid_ = -1;
    int failed_ = -1;
};

enum class Who { kRoot, kNobody, kPrimary, kMember };
enum class Lock { kTmpFile, kFile, kLastPartFile, kOurFlock };
enum class Node { kRoots, kPlanters, kPlantersGroup };

struct PlantCase {
    const char* name;
    Lock lock;
    Who real;
    Who effective;
    Node node;  // who owns the port's node
    mode_t mode;
    bool blocks;
};

TEST(SystemPortLock, OnlyALockOfOneWhoCouldOpenThePortKeepsItFromRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to plant locks as other users";
    if (::access("/run/lock", W_OK) != 0) GTEST_SKIP() << "/run/lock is not ours to write";
    const std::optional<Account> nobody = Named("nobody");
    const std::optional<Account> primary = Named("daemon");  // its own primary group
    const std::optional<Account> member = ListedMember();
    if (!nobody || !primary) GTEST_SKIP() << "needs the users 'nobody' and 'daemon'";
    const auto account = [&](Who who) -> std::optional<Account> {
        switch (who) {
            case Who::kRoot:
                return Account{0, 0};
            case Who::kNobody:
                return nobody;
            case Who::kPrimary:
                return primary;
            case Who::kMember:
                return member;
        }
        return std::nullopt;
    };

    const PlantCase cases[] = {
        {"root's lock file in /tmp", Lock::kTmpFile, Who::kRoot, Who::kRoot, Node::kRoots, 0600,
         false},
        {"nobody's lock file", Lock::kFile, Who::kNobody, Who::kNobody, Node::kRoots, 0600, false},
        {"nobody's lock file by the last part of the name", Lock::kLastPartFile, Who::kNobody,
         Who::kNobody, Node::kRoots, 0600, false},
        {"root's lock file", Lock::kFile, Who::kRoot, Who::kRoot, Node::kRoots, 0600, true},
        {"root's lock file by the last part of the name", Lock::kLastPartFile, Who::kRoot,
         Who::kRoot, Node::kRoots, 0600, true},
        {"the port owner's lock file", Lock::kFile, Who::kNobody, Who::kNobody, Node::kPlanters,
         0600, true},
        {"a lock file of the port's group by its primary group", Lock::kFile, Who::kPrimary,
         Who::kPrimary, Node::kPlantersGroup, 0660, true},
        {"a lock file of a group that may only read the port", Lock::kFile, Who::kPrimary,
         Who::kPrimary, Node::kPlantersGroup, 0640, false},
        {"a lock file of a listed member of the port's group", Lock::kFile, Who::kMember,
         Who::kMember, Node::kPlantersGroup, 0660, true},
        {"nobody's lock file on a port anyone may use", Lock::kFile, Who::kNobody, Who::kNobody,
         Node::kRoots, 0666, true},
        {"nobody holding our lock", Lock::kOurFlock, Who::kNobody, Who::kNobody, Node::kRoots, 0600,
         false},
        {"root holding our lock", Lock::kOurFlock, Who::kRoot, Who::kRoot, Node::kRoots, 0600,
         true},
        {"a set-user-ID root program that nobody started holding our lock", Lock::kOurFlock,
         Who::kNobody, Who::kRoot, Node::kRoots, 0600, false},
        {"the port's owner holding our lock", Lock::kOurFlock, Who::kNobody, Who::kNobody,
         Node::kPlanters, 0600, true},
        {"a listed member of the port's group holding our lock", Lock::kOurFlock, Who::kMember,
         Who::kMember, Node::kPlantersGroup, 0660, true},
    };
    for (const PlantCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Account> real = account(c.real);
        const std::optional<Account> effective = account(c.effective);
        if (!real || !effective) {
            std::cout << "left out, no such user here: " << c.name << "\n";
            continue;
        }
        Pty pty;
        ASSERT_FALSE(pty.Path().empty());
        const uid_t owner = c.node == Node::kPlanters ? real->uid : 0;
        const gid_t group = c.node == Node::kPlantersGroup ? real->group : 0;
        ASSERT_EQ(::chown(pty.Path().c_str(), owner, group), 0) << std::strerror(errno);
        ASSERT_EQ(::chmod(pty.Path().c_str(), c.mode), 0) << std::strerror(errno);

        const std::string name = pty.Path().substr(5);  // "pts/3"
        std::string flat = name;
        std::replace(flat.begin(), flat.end(), '/', '_');
        std::string lockFile;
        if (c.lock == Lock::kTmpFile) lockFile = "/tmp/LCK.." + flat;
        if (c.lock == Lock::kFile) lockFile = "/run/lock/LCK.." + flat;
        if (c.lock == Lock::kLastPartFile) lockFile = "/run/lock/LCK.." + name.substr(4);
        struct stat info {};
        ASSERT_EQ(::stat(pty.Path().c_str(), &info), 0);
        const std::string ours = "/run/lock/brennix-tty-" + std::to_string(major(info.st_rdev)) +
                                 "-" + std::to_string(minor(info.st_rdev)) + ".lock";
        // Our lock file as the program leaves it, readable by anyone.
        const bool made = c.lock == Lock::kOurFlock && ::access(ours.c_str(), F_OK) != 0;
        if (made) std::ofstream{ours};
        if (!lockFile.empty()) ::unlink(lockFile.c_str());

        {
            const Planter planter(*real, effective->uid, lockFile, lockFile.empty() ? ours : "");
            ASSERT_EQ(planter.Failed(), 0) << std::strerror(planter.Failed());
            SystemPort port;
            const PortStatus failed = port.Open(pty.Path(), 4681728);
            if (c.blocks) {
                ASSERT_TRUE(failed.has_value());
                EXPECT_EQ(failed->fault, PortFault::kBusy);
                EXPECT_EQ(failed->advice,
                          "The port is in use by another program (" + planter.Named() + ").");
            } else {
                EXPECT_FALSE(failed) << failed->FirstLine() << " " << failed->advice;
            }
        }
        if (made) ::unlink(ours.c_str());
    }
}

// Our port through one name of a device while it is held through another:
// 0, or the code that refused each step.
struct NodeRun {
    int first = -1;   // opened through the first name
    int second = -1;  // through the other name, while the first holds it
    PortFault fault = PortFault::kOther;
    char advice[96] = {};
    int again = -1;  // through the other name, once the first has closed
};

int CodeOf(const PortStatus& s) { return !s ? 0 : (s->systemCode != 0 ? s->systemCode : -1); }

// Another node of the same device (made with mknod) is the same device. A
// pseudo-terminal's copy cannot be opened (EIO: its node must lie in devpts),
// but /dev/tty's can: through any node, it is the caller's controlling
// terminal. Root passes TIOCEXCL and each node has its own flock, so only the
// lock on the device number can refuse the second opener.
TEST(SystemPortLock, AnotherNodeOfTheDeviceIsTheSameDevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "mknod needs root";
    Pty pty;
    ASSERT_FALSE(pty.Path().empty());
    struct stat info {};
    ASSERT_EQ(::stat(pty.Path().c_str(), &info), 0);
    const fs::path node =
        fs::temp_directory_path() / ("brennix-node-" + std::to_string(::getpid()));
    fs::remove(node);
    ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0600, info.st_rdev), 0) << std::strerror(errno);
    EXPECT_EQ(PortIdentity(node.string()), PortIdentity(pty.Path()));
    fs::remove(node);

    struct stat tty {};
    if (::stat("/dev/tty", &tty) != 0 || !S_ISCHR(tty.st_mode)) {
        GTEST_SKIP() << "no /dev/tty here to copy";
    }
    const fs::path copy =
        fs::temp_directory_path() / ("brennix-tty-copy-" + std::to_string(::getpid()));
    fs::remove(copy);
    ASSERT_EQ(::mknod(copy.c_str(), S_IFCHR | 0600, tty.st_rdev), 0) << std::strerror(errno);
    // Without a controlling terminal here the open says ENXIO; a folder
    // mounted nodev says EACCES, whoever asks.
    if (const int probe = ::open(copy.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK); probe >= 0) {
        ::close(probe);
    } else if (errno == EACCES) {
        fs::remove(copy);
        GTEST_SKIP() << copy.parent_path() << " does not let device nodes be opened";
    }
    const std::string lock = "/run/lock/brennix-tty-" + std::to_string(major(tty.st_rdev)) + "-" +
                             std::to_string(minor(tty.st_rdev)) + ".lock";
    const bool lockWasThere = ::access(lock.c_str(), F_OK) == 0;
    const std::pair<std::string, std::string> orders[] = {{"/dev/tty", copy.string()},
                                                          {copy.string(), "/dev/tty"}};

    int results[2];
    ASSERT_EQ(::pipe(results), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The pseudo-terminal becomes this new session's controlling terminal.
        int ready = ::setsid() >= 0 ? 0 : errno;
        const int slave = ::open(pty.Path().c_str(), O_RDWR | O_NOCTTY);
        if (ready == 0 && (slave < 0 || ::ioctl(slave, TIOCSCTTY, 0) != 0)) ready = errno;
        NodeRun runs[2];
        for (std::size_t k = 0; k < 2 && ready == 0; ++k) {
            const auto& [firstName, otherName] = orders[k];
            SystemPort first;
            runs[k].first = CodeOf(first.Open(firstName, 4681728));
            SystemPort second;
            const PortStatus refused = second.Open(otherName, 4681728);
            runs[k].second = CodeOf(refused);
            if (refused) {
                runs[k].fault = refused->fault;
                std::snprintf(runs[k].advice, sizeof runs[k].advice, "%s", refused->advice.c_str());
            }
            first.Close();
            runs[k].again = CodeOf(second.Open(otherName, 9600));
        }
        (void)!::write(results[1], &ready, sizeof ready);
        (void)!::write(results[1], runs, sizeof runs);
        ::_exit(0);
    }
    ::close(results[1]);
    int ready = -1;
    NodeRun runs[2];
    const bool got = ::read(results[0], &ready, sizeof ready) == sizeof ready &&
                     ::read(results[0], runs, sizeof runs) == sizeof runs;
    ::close(results[0]);
    ::waitpid(child, nullptr, 0);
    fs::remove(copy);
    if (!lockWasThere) ::unlink(lock.c_str());

    ASSERT_TRUE(got);
    ASSERT_EQ(ready, 0) << "no controlling terminal: " << std::strerror(ready);
    for (std::size_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(orders[k].first + " first");
        EXPECT_EQ(runs[k].first, 0) << std::strerror(runs[k].first);
        EXPECT_EQ(runs[k].second, EWOULDBLOCK) << "refused by the lock on the device number";
        EXPECT_EQ(runs[k].fault, PortFault::kBusy);
        EXPECT_STREQ(runs[k].advice, "The port is in use by another program.");
        EXPECT_EQ(runs[k].again, 0)
            << "closing lets the device go: " << std::strerror(runs[k].again);
    }
}

// An ordinary user's opens of one pseudo-terminal, step by step: 0, or the
// code that refused the step.
struct Reopen {
    int dropped = -1;          // becoming that user
    int portOpen = -1;         // our port
    int plainWhileOpen = -1;   // open(2) of the node while our port holds it
    int plainAfterClose = -1;  // the same once our port has closed
    int portReopen = -1;       // our port again, at 9600 as the update ends
};

// Exclusivity belongs to the terminal, not to our descriptor: on a
// pseudo-terminal whose other side stays open, a flag left behind refuses
// everyone but root, the update's own reopen at 9600 included.
TEST(SystemPortClose, AnOrdinaryUserMayOpenThePortAgainOnceItIsClosed) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as an ordinary user";
    const struct passwd* user = ::getpwnam("nobody");
    if (user == nullptr) GTEST_SKIP() << "no user 'nobody' to act as";
    const uid_t uid = user->pw_uid;
    const gid_t gid = user->pw_gid;
    Pty pty;
    ASSERT_FALSE(pty.Path().empty());
    ASSERT_EQ(::chown(pty.Path().c_str(), uid, gid), 0) << std::strerror(errno);
    struct stat info {};
    ASSERT_EQ(::stat(pty.Path().c_str(), &info), 0);
    const std::string ours = "/run/lock/brennix-tty-" + std::to_string(major(info.st_rdev)) + "-" +
                             std::to_string(minor(info.st_rdev)) + ".lock";

    int results[2];
    ASSERT_EQ(::pipe(results), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Reopen r;
        const auto code = [](const PortStatus& s) {
            return !s ? 0 : (s->systemCode != 0 ? s->systemCode : -1);
        };
        const auto plainOpen = [&] {
            const int fd = ::open(pty.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (fd < 0) return errno;
            ::close(fd);
            return 0;
        };
        r.dropped =
            ::setgroups(0, nullptr) == 0 && ::setgid(gid) == 0 && ::setuid(uid) == 0 ? 0 : errno;
        if (r.dropped == 0) {
            SystemPort port;
            r.portOpen = code(port.Open(pty.Path(), 4681728));
            r.plainWhileOpen = plainOpen();
            port.Close();
            r.plainAfterClose = plainOpen();
            r.portReopen = code(port.Open(pty.Path(), 9600));
        }
        (void)!::write(results[1], &r, sizeof r);
        ::_exit(0);
    }
    ::close(results[1]);
    Reopen r;
    const ssize_t got = ::read(results[0], &r, sizeof r);
    ::close(results[0]);
    ::waitpid(child, nullptr, 0);
    // The lock file on the device number, if that user made it.
    struct stat lock {};
    if (::lstat(ours.c_str(), &lock) == 0 && lock.st_uid == uid) ::unlink(ours.c_str());

    ASSERT_EQ(got, static_cast<ssize_t>(sizeof r));
    ASSERT_EQ(r.dropped, 0) << std::strerror(r.dropped);
    EXPECT_EQ(r.portOpen, 0) << std::strerror(r.portOpen);
    EXPECT_EQ(r.plainWhileOpen, EBUSY) << "the port is the update's alone while it is open";
    EXPECT_EQ(r.plainAfterClose, 0) << std::strerror(r.plainAfterClose);
    EXPECT_EQ(r.portReopen, 0) << std::strerror(r.portReopen);
}

}  // namespace
}  // namespace brennix
