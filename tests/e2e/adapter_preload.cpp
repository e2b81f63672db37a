// Test-only, preloaded into a program under test: a pseudo-terminal answers
// as a USB serial adapter's driver would. It knows TIOCGSERIAL/TIOCSSERIAL
// (a pty does not), logs the flags asked for, and tells the simulator when
// low latency was asked for; and it can report another speed than the one
// set, as a driver whose divisor cannot make it.
//   BRENNIX_ADAPTER_LOG      a file to append "TIOCGSERIAL flags=0x…" lines to
//   BRENNIX_ADAPTER_CONTROL  a file that gets "1" while low latency is asked
//                            for, "0" otherwise (brennix-sim --latency-file)
//   BRENNIX_ADAPTER_IGNORE   set: the driver ignores low latency (logs it only)
//   BRENNIX_ADAPTER_SPEED    "SET:REPORTED[,…]": TCGETS2 reports REPORTED for SET
#include <asm/termbits.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

using IoctlFn = int (*)(int, unsigned long, ...);

std::mutex g_lock;
int g_flags = 0;  // the "driver's" serial flags

bool IsPty(int fd) {
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    const unsigned m = major(info.st_rdev);
    return m >= 136 && m <= 143;
}

void WriteText(const char* path, const char* text, int flags) {
    if (path == nullptr || *path == '\0') return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | flags | O_CLOEXEC, 0644);
    if (fd < 0) return;
    (void)::write(fd, text, std::strlen(text));
    ::close(fd);
}

void Log(const char* call, int flags) {
    char line[64];
    std::snprintf(line, sizeof line, "%s flags=0x%X\n", call, static_cast<unsigned>(flags));
    WriteText(std::getenv("BRENNIX_ADAPTER_LOG"), line, O_APPEND);
}

// The speed to report for `set`, from BRENNIX_ADAPTER_SPEED; `set` itself otherwise.
speed_t Reported(speed_t set) {
    const char* pairs = std::getenv("BRENNIX_ADAPTER_SPEED");
    while (pairs != nullptr && *pairs != '\0') {
        char* end = nullptr;
        const unsigned long from = std::strtoul(pairs, &end, 10);
        if (end == nullptr || *end != ':') break;
        const unsigned long to = std::strtoul(end + 1, &end, 10);
        if (from == set) return static_cast<speed_t>(to);
        pairs = (end != nullptr && *end == ',') ? end + 1 : nullptr;
    }
    return set;
}

}  // namespace

extern "C" int ioctl(int fd, unsigned long request, ...) {
    static const auto real = reinterpret_cast<IoctlFn>(dlsym(RTLD_NEXT, "ioctl"));
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);

    if (request == TCGETS2) {
        const int rc = real(fd, request, arg);
        if (rc == 0 && arg != nullptr && IsPty(fd)) {
            auto* t = static_cast<struct termios2*>(arg);
            t->c_ospeed = Reported(t->c_ospeed);
            t->c_ispeed = Reported(t->c_ispeed);
        }
        return rc;
    }
    if ((request == TIOCGSERIAL || request == TIOCSSERIAL) && arg != nullptr && IsPty(fd)) {
        auto* serial = static_cast<struct serial_struct*>(arg);
        std::lock_guard lock(g_lock);
        if (request == TIOCGSERIAL) {
            std::memset(serial, 0, sizeof *serial);
            serial->flags = g_flags;
            serial->baud_base = 24000000;  // an FTDI chip's
            Log("TIOCGSERIAL", g_flags);
        } else {
            g_flags = serial->flags;
            Log("TIOCSSERIAL", g_flags);
            const bool low = (g_flags & ASYNC_LOW_LATENCY) != 0 &&
                             std::getenv("BRENNIX_ADAPTER_IGNORE") == nullptr;
            WriteText(std::getenv("BRENNIX_ADAPTER_CONTROL"), low ? "1\n" : "0\n", O_TRUNC);
        }
        return 0;
    }
    return real(fd, request, arg);
}
