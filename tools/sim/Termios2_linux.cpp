/*
 * Sets the terminal modes with the standard termios calls, and leaves setting and reading the
 * exact speed to the shared speed functions.
 */
#include "Termios2_linux.h"

#include <termios.h>

#include "brennix/port/Speed.h"

namespace brennix::sim::termios2 {

bool SetRaw(int fd, std::int32_t baud) {
    struct termios t {};
    if (tcgetattr(fd, &t) != 0) return false;
    cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    // A blocking read returns once one byte is there, with no timer involved.
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    // The updater's own way to the exact speed.
    return tcsetattr(fd, TCSANOW, &t) == 0 && speed::SetExact(fd, baud) == 0;
}

std::int32_t OutputSpeed(int fd) { return speed::OutputSpeed(fd); }

}  // namespace brennix::sim::termios2
