// termios2 takes any speed (BOTHER); its header cannot meet <termios.h>.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "Speed.h"

namespace brennix::speed {

int SetExact(int fd, std::int32_t baud) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return errno;
    // The input speed has a code field of its own, IBSHIFT bits above the output one. Both old
    // codes must be cleared before BOTHER is or-ed in, or leftover bits would make a different
    // code.
    t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    t.c_ispeed = static_cast<speed_t>(baud);
    t.c_ospeed = static_cast<speed_t>(baud);
    if (ioctl(fd, TCSETS2, &t) != 0) return errno;
    return 0;
}

std::int32_t OutputSpeed(int fd) {
    struct termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return -1;
    return static_cast<std::int32_t>(t.c_ospeed);
}

}  // namespace brennix::speed
