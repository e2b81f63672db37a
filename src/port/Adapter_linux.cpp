#include <linux/serial.h>
#include <sys/ioctl.h>

#include <fstream>

#include "LatencyTimer.h"

namespace brennix::adapter {

std::optional<int> LatencyTimerMs(const std::string& location) {
    // Without a slash, rfind gives npos and npos + 1 wraps to 0, so a bare "ttyUSB0" stays whole.
    const std::string name = location.substr(location.rfind('/') + 1);
    if (name.empty()) return std::nullopt;
    std::ifstream file("/sys/class/tty/" + name + "/device/latency_timer");
    int ms = 0;
    if (file >> ms && ms >= 0) return ms;
    return std::nullopt;
}

std::optional<int> RequestLowLatency(int fd) {
    struct serial_struct serial {};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0) return std::nullopt;
    const int before = serial.flags;
    if ((serial.flags & ASYNC_LOW_LATENCY) == 0) {
        serial.flags |= ASYNC_LOW_LATENCY;
        // A driver that refuses keeps its timer: slower, never wrong.
        (void)::ioctl(fd, TIOCSSERIAL, &serial);
    }
    return before;
}

bool LowLatencyCanBeAsked() { return true; }

void RestoreSerialFlags(int fd, int flags) {
    struct serial_struct serial {};
    // TIOCSSERIAL writes the whole structure, so the current settings are read first.
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0 || serial.flags == flags) return;
    serial.flags = flags;
    (void)::ioctl(fd, TIOCSSERIAL, &serial);
}

}  // namespace brennix::adapter
