#pragma once
// termios2 access, apart because <asm/termbits.h> and <termios.h> cannot share
// a translation unit.
#include <cstdint>

namespace brennix::sim::termios2 {

// Raw 8N1, no flow control, at `baud` (any rate). False with errno set on failure.
bool SetRaw(int fd, std::int32_t baud);
// The output speed, or -1 with errno set.
std::int32_t OutputSpeed(int fd);

}  // namespace brennix::sim::termios2
