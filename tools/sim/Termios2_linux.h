#pragma once
// The simulator's side of the line: raw, at any speed, set and read back
// through the same code as the updater's own port.
#include <cstdint>

namespace brennix::sim::termios2 {

// Raw 8N1, no flow control, at `baud` (any rate). False with errno set on failure.
bool SetRaw(int fd, std::int32_t baud);
// The output speed, or -1 with errno set.
std::int32_t OutputSpeed(int fd);

}  // namespace brennix::sim::termios2
