#pragma once
// Setting the line speed is where POSIX systems differ most.
#include <cstdint>

namespace brennix::speed {

// Sets exactly `baud` on the open terminal `fd`; 0, or the errno of the call
// that refused it.
int SetExact(int fd, std::int32_t baud);
// The output speed the driver reports for `fd`, or -1 where it cannot be read.
std::int32_t OutputSpeed(int fd);

}  // namespace brennix::speed
