#include <fcntl.h>
#include <poll.h>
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

#include "PortAdvice.h"
#include "Speed.h"
#include "brennix/link/Timing.h"
#include "brennix/port/SystemError.h"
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
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    if (std::getline(comm, name) && !name.empty()) out += ", " + name;
    return out;
}

// The holder named by a lock file: UUCP's ten-digit or binary PID, or a PID on
// the first line as Qt and we write it. An empty file, or one naming a
// process that is gone, names nobody.
std::string HolderInLockFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    char buf[64] = {};
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return {};
    long pid = 0;
    if (n == 4 && (buf[0] < '0' || buf[0] > '9') && buf[0] != ' ') {
        std::int32_t binary = 0;
        std::memcpy(&binary, buf, sizeof binary);
        pid = binary;
    } else {
        pid = std::strtol(buf, nullptr, 10);
    }
    return LiveProcess(pid);
}

// The lock files other programs leave for a port ("LCK..ttyUSB0").
std::vector<std::string> ForeignLockFiles(const std::string& location) {
    std::string name = location.rfind("/dev/", 0) == 0 ? location.substr(5) : location;
    std::string flat = name;
    std::replace(flat.begin(), flat.end(), '/', '_');
    std::string base = name.substr(name.rfind('/') + 1);
    std::vector<std::string> out;
    for (const char* dir : {"/run/lock", "/var/lock", "/var/lock/lockdev", "/tmp"}) {
        out.push_back(std::string(dir) + "/LCK.." + flat);
        if (base != flat) out.push_back(std::string(dir) + "/LCK.." + base);
    }
    return out;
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
    int lockFd = -1;
    std::int32_t baud = 0;
    std::array<std::uint8_t, 512> buffer{};
    std::size_t head = 0;
    std::size_t tail = 0;

    PortFailure Failure(const char* text, int code, PortFault fault, std::string adviceText = {}) {
        return MakeFailure(text, code, fault, std::move(adviceText));
    }

    std::string Holder(const std::string& location, dev_t device) const {
        if (device != 0) {
            if (std::string h = HolderInLockFile(DeviceLockPath(device)); !h.empty()) return h;
        }
        for (const std::string& path : ForeignLockFiles(location)) {
            if (std::string h = HolderInLockFile(path); !h.empty()) return h;
        }
        return {};
    }

    PortFailure OpenFailure(int code, const std::string& name, const std::string& location,
                            dev_t device) {
        return brennix::OpenFailure(code,
                                    {name, listPorts, [&] { return PortGroup(location); },
                                     [&] { return Holder(location, device); }, OpenFileLimit()});
    }

    // Our lock on the device number; a live holder of another program's lock
    // file counts as holding the port too. 0, or the errno that says why not.
    int LockDevice(dev_t device, const std::string& location) {
        const std::string path = DeviceLockPath(device);
        const int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        int lock = ::open(path.c_str(), O_RDWR | O_CREAT | flags, 0644);
        bool writable = lock >= 0;
        if (lock < 0 && errno == EACCES) lock = ::open(path.c_str(), O_RDONLY | flags);
        if (lock < 0) {
            // A lock folder we cannot use must not stop the update: the lock
            // on the device itself still holds for every name of this node.
            if (errno == EMFILE || errno == ENFILE) return errno;
            lock = -1;
        } else if (::flock(lock, LOCK_EX | LOCK_NB) != 0) {
            const int code = errno;
            ::close(lock);
            return code;
        }
        for (const std::string& foreign : ForeignLockFiles(location)) {
            if (!HolderInLockFile(foreign).empty()) {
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
        if (fd >= 0) ::close(fd);
        if (lockFd >= 0) ::close(lockFd);
        fd = -1;
        lockFd = -1;
        head = tail = 0;
    }
};

SystemPort::SystemPort(std::function<std::vector<std::string>()> listPorts)
    : impl_(std::make_unique<Impl>(std::move(listPorts))) {}

SystemPort::~SystemPort() { Close(); }

void SystemPort::Close() { impl_->CloseAll(); }

bool SystemPort::IsOpen() const { return impl_->fd >= 0; }

PortStatus SystemPort::Open(const std::string& name, std::int32_t baud) {
    Close();
    Impl& p = *impl_;
    const std::string location = PortSystemLocation(name);
    if (name.empty()) return p.OpenFailure(ENOENT, name, location, 0);

    p.fd = ::open(location.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (p.fd < 0) return p.OpenFailure(errno, name, location, 0);

    struct stat info {};
    if (::fstat(p.fd, &info) != 0) {
        const int code = errno;
        p.CloseAll();
        return p.OpenFailure(code, name, location, 0);
    }
    if (!::isatty(p.fd)) {
        const int code = errno;
        p.CloseAll();
        return p.OpenFailure(code, name, location, 0);
    }
    // One update per device: flock on the node refuses every other opener of
    // this inode (a symlink, a bind mount), root included; the lock on the
    // device number covers other nodes of it; TIOCEXCL keeps out the programs
    // that take no locks, except root.
    if (::flock(p.fd, LOCK_EX | LOCK_NB) != 0) {
        const int code = errno;
        p.CloseAll();
        return p.OpenFailure(code, name, location, info.st_rdev);
    }
    if (const int code = p.LockDevice(info.st_rdev, location)) {
        p.CloseAll();
        return p.OpenFailure(code, name, location, info.st_rdev);
    }
    if (::ioctl(p.fd, TIOCEXCL) != 0) {
        const int code = errno;
        p.CloseAll();
        return p.OpenFailure(code, name, location, info.st_rdev);
    }

    struct termios t {};
    if (::tcgetattr(p.fd, &t) != 0) {
        const int code = errno;
        p.CloseAll();
        return p.OpenFailure(code, name, location, info.st_rdev);
    }
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(p.fd, TCSANOW, &t) != 0) {
        const int code = errno;
        p.CloseAll();
        return p.Failure(port_text::kState, code, PortFault::kOther);
    }
    if (const int code = speed::SetExact(p.fd, baud)) {
        p.CloseAll();
        return p.Failure(port_text::kState, code, PortFault::kOther,
                         "The driver does not take " + std::to_string(baud) + " baud.");
    }
    // A pseudo-terminal has no modem lines; refusing to drop them is harmless.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(p.fd, TIOCMBIC, &lines);
    p.baud = baud;
    return std::nullopt;
}

PortStatus SystemPort::Purge() {
    Impl& p = *impl_;
    if (p.fd < 0) return p.Failure(port_text::kNotOpen, 0, PortFault::kOther);
    p.head = p.tail = 0;
    if (::tcflush(p.fd, TCIOFLUSH) != 0) {
        const int code = errno;
        return p.Failure(port_text::kPurge, code,
                         code == EIO ? PortFault::kGone : PortFault::kOther,
                         code == EIO ? advice::Gone() : std::string());
    }
    return std::nullopt;
}

PortStatus SystemPort::Write(std::span<const std::uint8_t> bytes) {
    Impl& p = *impl_;
    if (p.fd < 0) return p.Failure(port_text::kNotOpen, 0, PortFault::kOther);
    const int allowedMs = timing::WriteBudgetMs(bytes.size(), p.baud);
    const auto deadline = Clock::now() + std::chrono::milliseconds(allowedMs);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(p.fd, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        const int code = n < 0 ? errno : EAGAIN;
        if (code == EINTR) continue;
        if (code != EAGAIN && code != EWOULDBLOCK) {
            const bool gone = code == EIO || code == ENXIO || code == ENODEV;
            return p.Failure(port_text::kWrite, code, gone ? PortFault::kGone : PortFault::kOther,
                             gone ? advice::Gone() : std::string());
        }
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            return p.Failure(port_text::kWrite, 0, PortFault::kOther,
                             advice::WriteTimedOut(allowedMs));
        }
        pollfd pfd{p.fd, POLLOUT, 0};
        (void)::poll(&pfd, 1, static_cast<int>(left));
    }
    return std::nullopt;
}

ByteRead SystemPort::ReadByte(int timeoutMs) {
    Impl& p = *impl_;
    if (p.fd < 0) return {-1, p.Failure(port_text::kNotOpen, 0, PortFault::kOther)};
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
            const bool gone = code == EIO || code == ENXIO || code == ENODEV;
            return {-1,
                    p.Failure(port_text::kRead, code, gone ? PortFault::kGone : PortFault::kOther,
                              gone ? advice::Gone() : std::string())};
        }
        // Nothing waiting (a raw terminal reads 0 then, or EAGAIN).
        if (hungUp) {
            // The other side hung up and the read named no error.
            return {-1, p.Failure(port_text::kRead, 0, PortFault::kGone, advice::Gone())};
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
