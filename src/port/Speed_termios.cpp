// Systems without termios2 know the standard speeds only.
#include <termios.h>

#include <cerrno>

#include "Speed.h"

namespace brennix::speed {

namespace {

// A speed code need not equal its baud number, so setting and reading both go through this table;
// a row added here serves both.
const struct {
    std::int32_t baud;
    speed_t code;
} kStandard[] = {{1200, B1200},   {2400, B2400},     {4800, B4800},
                 {9600, B9600},   {19200, B19200},   {38400, B38400},
                 {57600, B57600}, {115200, B115200}, {230400, B230400}};

}  // namespace

int SetExact(int fd, std::int32_t baud) {
    for (const auto& s : kStandard) {
        if (s.baud != baud) continue;
        struct termios t {};
        if (tcgetattr(fd, &t) != 0) return errno;
        if (cfsetispeed(&t, s.code) != 0 || cfsetospeed(&t, s.code) != 0) return errno;
        if (tcsetattr(fd, TCSANOW, &t) != 0) return errno;
        return 0;
    }
    return EINVAL;  // a speed this system cannot put on a line
}

// Looks the code up in reverse: B9600 gives 9600. A code outside the table gives -1, as a failed
// tcgetattr does, so a caller cannot tell the two apart.
std::int32_t OutputSpeed(int fd) {
    struct termios t {};
    if (tcgetattr(fd, &t) != 0) return -1;
    const speed_t code = cfgetospeed(&t);
    for (const auto& s : kStandard) {
        if (s.code == code) return s.baud;
    }
    return -1;
}

}  // namespace brennix::speed
