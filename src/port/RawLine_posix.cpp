/*
 * Makes an open terminal a raw line with 8 data bits, no parity and no flow control, then sets its
 * speed; the first step that fails is returned with its error code.
 */
#include <termios.h>

#include <cerrno>

#include "Speed.h"
#include "brennix/port/RawLine.h"

namespace brennix {

std::optional<RawLineFailure> SetRawLine(int fd, std::int32_t baud) {
    struct termios t {};
    if (::tcgetattr(fd, &t) != 0) return RawLineFailure{RawLineStep::kRead, errno};
    ::cfmakeraw(&t);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS | HUPCL);
    t.c_cflag |= CS8 | CREAD | CLOCAL;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both at 0 a read returns at once, even with no data.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &t) != 0) return RawLineFailure{RawLineStep::kSet, errno};
    // Comes last, as `t` still carries the old speed and tcsetattr would put it back.
    if (const int code = speed::SetExact(fd, baud))
        return RawLineFailure{RawLineStep::kSpeed, code};
    return std::nullopt;
}

std::int32_t LineSpeed(int fd) { return speed::OutputSpeed(fd); }

}  // namespace brennix
