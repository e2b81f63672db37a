#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>

#include "LatencyTimer.h"
#include "LockHolders.h"
#include "PortAdvice.h"
#include "SystemError.h"
#include "brennix/link/Timing.h"
#include "brennix/port/RawLine.h"
#include "brennix/port/SystemPort.h"

#if defined(__linux__)
#include <sys/sysmacros.h>
#endif

namespace brennix {
namespace {

using Clock = std::chrono::steady_clock;

// Where locks are shared by every user of the machine; the temporary folder
// where there is no such place.
std::string LockDirectory() {
    for (const char* dir : {"/run/lock", "/var/lock"}) {
        if (::access(dir, W_OK | X_OK) == 0) return dir;
    }
    return "/tmp";
}

// Our lock on a device is named after its device number, so that every node
// of it (a copy made with mknod included) meets the same lock.
std::string DeviceLockPath(dev_t device) {
    return LockDirectory() + "/brennix-tty-" + std::to_string(major(device)) + "-" +
           std::to_string(minor(device)) + ".lock";
}

// "process 123, brennix-flash" for a process that is alive; empty otherwise.
std::string LiveProcess(long pid) {
    if (pid <= 0 || pid == static_cast<long>(::getpid())) return {};
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return {};
    std::string out = "process " + std::to_string(pid);
    if (const std::string name = locks::NameOf(pid); !name.empty()) out += ", " + name;
    return out;
}

struct LockFile {
    long pid = 0;
    uid_t owner = 0;
    double writtenAt = 0;  // seconds since the epoch, whole ones
    std::string program;   // the writer's name, where the file gives one
};

// The PID in a lock file: UUCP's ten-digit or binary PID, or a PID on the
// first line as Qt and we write it, maybe followed by the program's name;
// and who wrote it when.
std::optional<LockFile> ReadLockFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    char buf[64] = {};
    ssize_t n = -1;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    LockFile file;
    file.owner = info.st_uid;
    file.writtenAt = static_cast<double>(info.st_mtime);
    if (n == 4 && (buf[0] < '0' || buf[0] > '9') && buf[0] != ' ') {
        std::int32_t binary = 0;
        std::memcpy(&binary, buf, sizeof binary);
        file.pid = binary;
        return file;
    }
    char* end = nullptr;
    file.pid = std::strtol(buf, &end, 10);
    // "      1234 minicom root": the second word names the program.
    while (*end == ' ' || *end == '\t') ++end;
    const char* word = end;
    while (*end != '\0' && *end != ' ' && *end != '\t' && *end != '\n') ++end;
    file.program.assign(word, static_cast<std::size_t>(end - word));
    return file;
}

// Whether the live process `pid` can be the one that wrote `file`: a number
// given again to a process that began after the file was written cannot,
// nor one running another program than the file names. Clocks set between
// then and now get a little slack.
bool WrittenBy(const LockFile& file, long pid) {
    constexpr double kClockSlack = 2.0;
    if (const std::optional<double> started = locks::StartedAt(pid);
        started && *started > file.writtenAt + kClockSlack) {
        return false;
    }
    if (file.program.empty()) return true;
    // The system keeps the first 15 bytes of a name, of the program's file name.
    const std::string named = file.program.substr(file.program.rfind('/') + 1);
    const std::string running = locks::NameOf(pid);
    return running.empty() || named.compare(0, running.size(), running) == 0;
}

// The holder named by a lock file. An empty file, or one naming a process
// that is gone, names nobody.
std::string HolderInLockFile(const std::string& path) {
    const std::optional<LockFile> file = ReadLockFile(path);
    return file && WrittenBy(*file, file->pid) ? LiveProcess(file->pid) : std::string();
}

#if defined(__APPLE__)
using GroupId = int;  // getgrouplist's type there
#else
using GroupId = gid_t;
#endif

bool InGroup(uid_t uid, gid_t group) {
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    struct passwd entry {};
    struct passwd* user = nullptr;
    int rc = 0;
    while ((rc = ::getpwuid_r(uid, &entry, buf.data(), buf.size(), &user)) == ERANGE &&
           buf.size() < (1u << 20)) {
        buf.resize(buf.size() * 2);
    }
    if (rc != 0 || user == nullptr) return false;
    if (user->pw_gid == group) return true;
    std::vector<GroupId> groups(64);
    for (int tries = 0; tries < 4; ++tries) {
        int count = static_cast<int>(groups.size());
        if (::getgrouplist(user->pw_name, static_cast<GroupId>(user->pw_gid), groups.data(),
                           &count) >= 0) {
            groups.resize(static_cast<std::size_t>(count));
            return std::find(groups.begin(), groups.end(), static_cast<GroupId>(group)) !=
                   groups.end();
        }
        groups.resize(std::max(static_cast<std::size_t>(count), groups.size() * 2));
    }
    return false;
}

// Whether `uid` could open the device `node` itself. Only such a user's
// lock may keep the port from others: anyone can write a lock file, or
// flock a file anyone can read.
bool UserCouldOpen(uid_t uid, const struct stat& node) {
    if (uid == 0 || uid == node.st_uid) return true;
    constexpr mode_t kOthers = S_IROTH | S_IWOTH;
    if ((node.st_mode & kOthers) == kOthers) return true;
    constexpr mode_t kGroup = S_IRGRP | S_IWGRP;
    return (node.st_mode & kGroup) == kGroup && InGroup(uid, node.st_gid);
}

// A set-user-ID program runs with its caller's real user: both must pass,
// or one that inherited a locked descriptor would lend its rights to it.
bool ProcessCouldOpen(long pid, const struct stat& node) {
    const std::optional<locks::ProcessUsers> users = locks::UsersOf(pid);
    return users && UserCouldOpen(users->real, node) && UserCouldOpen(users->effective, node);
}

// The lock files other programs leave for a port ("LCK..ttyUSB0", and
// "LCK..pts_3" or "LCK..3" for /dev/pts/3), in the system's lock folders
// only: a folder anyone may write to is no place to believe one.
std::vector<std::string> ForeignLockFiles(const std::string& location) {
    std::string name = location.rfind("/dev/", 0) == 0 ? location.substr(5) : location;
    std::string flat = name;
    std::replace(flat.begin(), flat.end(), '/', '_');
    std::string base = name.substr(name.rfind('/') + 1);
    std::vector<std::string> out;
    for (const char* dir : {"/run/lock", "/var/lock"}) {
        out.push_back(std::string(dir) + "/LCK.." + flat);
        if (base != flat) out.push_back(std::string(dir) + "/LCK.." + base);
    }
    return out;
}

// The live holder of another program's lock file, when its writer could
// have opened the device `node`; empty otherwise.
std::string HolderInForeignLockFile(const std::string& path, const struct stat& node) {
    const std::optional<LockFile> file = ReadLockFile(path);
    if (!file || !UserCouldOpen(file->owner, node) || !WrittenBy(*file, file->pid)) return {};
    return LiveProcess(file->pid);
}

enum class FlockHeld { kUnknown, kFree, kIgnored, kCounts };
struct FlockHolder {
    FlockHeld held = FlockHeld::kUnknown;
    long pid = 0;
};

// Who holds a flock on `file`: a process seen holding it through a
// descriptor of its own, who could open `node` (any, without a node). The
// process the kernel names took the lock, and may be gone while a child
// holds it on, its number given to another: where the holders are hidden
// from us, it counts only when `lockFile` (our lock file, written by each
// holder) says that very process wrote it.
FlockHolder HolderOfFlock(const struct stat& file, const struct stat* node,
                          const std::string& lockFile = {}) {
    const auto facts = locks::FlockHolders(file.st_dev, file.st_ino);
    if (!facts) return {};
    if (facts->named.empty()) return {FlockHeld::kFree, 0};
    for (const long pid : facts->holding) {
        if (node == nullptr || ProcessCouldOpen(pid, *node)) return {FlockHeld::kCounts, pid};
    }
    if (!facts->holding.empty()) return {FlockHeld::kIgnored, 0};
    // Nobody holds it any more, as far as anyone can.
    if (!facts->hidden) return {FlockHeld::kFree, 0};
    const std::optional<LockFile> written =
        lockFile.empty() ? std::nullopt : ReadLockFile(lockFile);
    if (node == nullptr || !written || !UserCouldOpen(written->owner, *node)) {
        return {FlockHeld::kIgnored, 0};
    }
    for (const long pid : facts->named) {
        if (written->pid == pid && WrittenBy(*written, pid) && ProcessCouldOpen(pid, *node)) {
            return {FlockHeld::kCounts, pid};
        }
    }
    return {FlockHeld::kIgnored, 0};
}

long OpenFileLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
    return static_cast<long>(limit.rlim_cur);
}

}  // namespace

struct SystemPort::Impl {
    std::function<std::vector<std::string>()> listPorts;

    explicit Impl(std::function<std::vector<std::string>()> ports) : listPorts(std::move(ports)) {}
    int fd = -1;
    bool exclusive = false;          // TIOCEXCL is ours to clear
    std::optional<int> serialFlags;  // the driver's flags before our low-latency request
    std::string note;                // what the last open found worth telling
    int lockFd = -1;
    std::array<std::uint8_t, 512> buffer{};
    std::size_t head = 0;
    std::size_t tail = 0;

    PortFailure Failure(const char* text, int code, PortFault fault, std::string adviceText = {}) {
        return MakeFailure(text, code, fault, std::move(adviceText));
    }

    // A failed read, write or purge with the code it left: a device gone, or another failure.
    PortFailure IoFailed(const char* text, int code) {
        const bool gone = IoCodeMeansGone(code);
        return Failure(text, code, gone ? PortFault::kGone : PortFault::kOther,
                       gone ? advice::Gone() : std::string());
    }

    // The process that holds the port, as the system knows it: never one
    // named by a lock file that does not count.
    static std::string Holder(const std::string& location) {
        struct stat node {};
        if (::stat(location.c_str(), &node) != 0) return {};
        FlockHolder holder = HolderOfFlock(node, nullptr);
        if (holder.held == FlockHeld::kCounts) {
            if (std::string h = LiveProcess(holder.pid); !h.empty()) return h;
        }
        if (S_ISCHR(node.st_mode)) {
            const std::string path = DeviceLockPath(node.st_rdev);
            struct stat file {};
            if (::lstat(path.c_str(), &file) == 0 && S_ISREG(file.st_mode)) {
                holder = HolderOfFlock(file, &node, path);
                if (holder.held == FlockHeld::kCounts) {
                    if (std::string h = LiveProcess(holder.pid); !h.empty()) return h;
                } else if (holder.held == FlockHeld::kUnknown) {
                    if (std::string h = HolderInLockFile(path); !h.empty()) return h;
                }
            }
        }
        for (const std::string& path : ForeignLockFiles(location)) {
            if (std::string h = HolderInForeignLockFile(path, node); !h.empty()) return h;
        }
        return {};
    }

    PortFailure OpenFailure(int code, const std::string& name, const std::string& location) {
        return brennix::OpenFailure(code, {name, listPorts, [&] { return PortGroup(location); },
                                           [&] { return InPortGroup(location); },
                                           [&] { return Holder(location); }, OpenFileLimit()});
    }

    // A call of the open that failed with `code` (taken before anything else
    // is called): the port is let go again.
    PortFailure OpenFailed(int code, const std::string& name, const std::string& location) {
        CloseAll();
        return OpenFailure(code, name, location);
    }
    // The line could not be set up as the device needs it.
    PortFailure SetupFailed(int code, std::string adviceText = {}) {
        CloseAll();
        return Failure(Text(LinkText::kState), code, PortFault::kOther, std::move(adviceText));
    }

    // Our lock on the device number of `node`; a live holder of another
    // program's lock file counts as holding the port too. Either counts only
    // for a holder who could open the device. 0, or the errno that says why not.
    int LockDevice(const struct stat& node, const std::string& location) {
        const std::string path = DeviceLockPath(node.st_rdev);
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        int lock = ::open(path.c_str(), O_RDWR | O_CREAT | flags, 0644);
        bool writable = lock >= 0;
        struct stat made {};
        if (writable && ::fstat(lock, &made) == 0 && made.st_uid == ::geteuid() &&
            (made.st_mode & 07777) != 0644) {
            // Others read from it who holds the port, whatever our umask (a
            // service's is strict); nobody else may write to it.
            (void)::fchmod(lock, 0644);
        }
        if (lock < 0 && errno == EACCES) lock = ::open(path.c_str(), O_RDONLY | flags);
        if (lock < 0) {
            // A lock folder we cannot use must not stop the update: the lock
            // on the device itself still holds for every name of this node.
            if (errno == EMFILE || errno == ENFILE) return errno;
            lock = -1;
        }
        // A holder seen letting go between our try and the look gets another try.
        for (int tries = 1; lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) != 0; ++tries) {
            const int code = errno;
            struct stat file {};
            FlockHolder holder;
            if (code == EWOULDBLOCK && ::fstat(lock, &file) == 0) {
                holder = HolderOfFlock(file, &node, path);
            }
            if (holder.held == FlockHeld::kUnknown || holder.held == FlockHeld::kCounts) {
                ::close(lock);
                return code;
            }
            if (holder.held == FlockHeld::kIgnored || tries == 3) {
                // Held by one who could not open the device: the lock on the
                // node and TIOCEXCL still keep this device ours.
                ::close(lock);
                lock = -1;
            }
        }
        for (const std::string& foreign : ForeignLockFiles(location)) {
            if (!HolderInForeignLockFile(foreign, node).empty()) {
                if (lock >= 0) ::close(lock);
                return EBUSY;
            }
        }
        if (lock >= 0 && writable) {
            // Who holds it, for the message another opener shows; the lock
            // itself is the kernel's and ends with this process.
            char line[32];
            const int n =
                std::snprintf(line, sizeof line, "%10ld\n", static_cast<long>(::getpid()));
            if (::ftruncate(lock, 0) == 0)
                (void)::pwrite(lock, line, static_cast<std::size_t>(n), 0);
        }
        lockFd = lock;
        return 0;
    }

    void CloseAll() {
        if (fd >= 0) {
            // The flag is the terminal's, not our descriptor's: a pty whose
            // other side stays open would refuse everyone but root after us.
            if (serialFlags) adapter::RestoreSerialFlags(fd, *serialFlags);
            if (exclusive) (void)::ioctl(fd, TIOCNXCL);
            ::close(fd);
        }
        if (lockFd >= 0) ::close(lockFd);
        fd = -1;
        exclusive = false;
        serialFlags.reset();
        lockFd = -1;
        head = tail = 0;
    }
};

SystemPort::SystemPort(std::function<std::vector<std::string>()> listPorts)
    : impl_(std::make_unique<Impl>(std::move(listPorts))) {}

SystemPort::~SystemPort() { Close(); }

void SystemPort::Close() { impl_->CloseAll(); }

bool SystemPort::IsOpen() const { return impl_->fd >= 0; }

std::string SystemPort::Note() const { return impl_->note; }

PortStatus SystemPort::Open(const std::string& name, std::int32_t baud) {
    Close();
    Impl& p = *impl_;
    p.note.clear();
    const std::string location = PortSystemLocation(name);
    if (name.empty()) return p.OpenFailure(ENOENT, name, location);

    p.fd = ::open(location.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (p.fd < 0) return p.OpenFailure(errno, name, location);

    struct stat info {};
    if (::fstat(p.fd, &info) != 0) return p.OpenFailed(errno, name, location);
    if (!::isatty(p.fd)) return p.OpenFailed(errno, name, location);
    // One update per device: flock on the node refuses every other opener of
    // this inode (a symlink, a bind mount), root included; the lock on the
    // device number covers other nodes of it; TIOCEXCL keeps out the programs
    // that take no locks, except root.
    if (::flock(p.fd, LOCK_EX | LOCK_NB) != 0) return p.OpenFailed(errno, name, location);
    if (const int code = p.LockDevice(info, location)) return p.OpenFailed(code, name, location);
    // Only root gets here past another's TIOCEXCL; the flag stays theirs.
    int wasExclusive = 0;
#if defined(TIOCGEXCL)
    if (::ioctl(p.fd, TIOCGEXCL, &wasExclusive) != 0) wasExclusive = 0;
#endif
    if (::ioctl(p.fd, TIOCEXCL) != 0) return p.OpenFailed(errno, name, location);
    p.exclusive = wasExclusive == 0;

    if (const auto failed = SetRawLine(p.fd, baud)) {
        switch (failed->step) {
            case RawLineStep::kRead:
                return p.OpenFailed(failed->code, name, location);
            case RawLineStep::kSet:
                return p.SetupFailed(failed->code);
            case RawLineStep::kSpeed:
                return p.SetupFailed(failed->code, advice::SpeedRefused(baud));
        }
    }
    SpeedCheck check = CheckSpeed(baud, LineSpeed(p.fd));
    if (check.failure) {
        p.CloseAll();
        return check.failure;
    }
    p.note = std::move(check.note);
    p.serialFlags = adapter::RequestLowLatency(p.fd);
    // A pseudo-terminal has no modem lines; refusing to drop them is harmless.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(p.fd, TIOCMBIC, &lines);
    return std::nullopt;
}

PortStatus SystemPort::Purge() {
    Impl& p = *impl_;
    if (p.fd < 0) return p.Failure(Text(LinkText::kNotOpen), 0, PortFault::kOther);
    p.head = p.tail = 0;
    if (::tcflush(p.fd, TCIOFLUSH) != 0) return p.IoFailed(Text(LinkText::kPurge), errno);
    return std::nullopt;
}

PortStatus SystemPort::Write(std::span<const std::uint8_t> bytes) {
    Impl& p = *impl_;
    if (p.fd < 0) return p.Failure(Text(LinkText::kNotOpen), 0, PortFault::kOther);
    const auto allowed = timing::WriteBudget(bytes.size());
    const auto deadline = Clock::now() + allowed;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(p.fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        const int code = n < 0 ? errno : EAGAIN;
        if (code == EINTR) continue;
        if (code != EAGAIN && code != EWOULDBLOCK) return p.IoFailed(Text(LinkText::kWrite), code);
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return p.Failure(Text(LinkText::kWrite), 0, PortFault::kOther,
                             advice::WriteTimedOut(allowed));
        }
        pollfd pfd{p.fd, POLLOUT, 0};
        (void)::poll(&pfd, 1, static_cast<int>(left));
    }
    return std::nullopt;
}

ByteRead SystemPort::ReadByte(int timeoutMs) {
    Impl& p = *impl_;
    if (p.fd < 0) return {-1, p.Failure(Text(LinkText::kNotOpen), 0, PortFault::kOther)};
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    bool hungUp = false;
    while (p.head == p.tail) {
        const ssize_t n = ::read(p.fd, p.buffer.data(), p.buffer.size());
        if (n > 0) {
            p.head = 0;
            p.tail = static_cast<std::size_t>(n);
            break;
        }
        const int code = n < 0 ? errno : 0;
        if (code == EINTR) continue;
        if (n < 0 && code != EAGAIN && code != EWOULDBLOCK) {
            return {-1, p.IoFailed(Text(LinkText::kRead), code)};
        }
        // Nothing waiting (a raw terminal reads 0 then, or EAGAIN).
        if (hungUp) {
            // The other side hung up and the read named no error.
            return {-1, p.Failure(Text(LinkText::kRead), 0, PortFault::kGone, advice::Gone())};
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return {-1, std::nullopt};
        pollfd pfd{p.fd, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(left));
        if (ready == 0) return {-1, std::nullopt};
        // A hang-up wakes the poll; the read after it says what happened.
        if (ready > 0 && (pfd.revents & (POLLHUP | POLLERR | POLLNVAL))) hungUp = true;
    }
    return {p.buffer[p.head++], std::nullopt};
}

std::string PortIdentity(const std::string& name) {
    struct stat info {};
    if (name.empty() || ::stat(PortSystemLocation(name).c_str(), &info) != 0) return {};
    // Device nodes by their device number, anything else by its inode.
    if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
        return "dev:" + std::to_string(major(info.st_rdev)) + ":" +
               std::to_string(minor(info.st_rdev));
    }
    return "file:" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

}  // namespace brennix
