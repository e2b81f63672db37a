#pragma once
// A terminal set up as the device's line: raw bytes, 8N1, no flow control,
// reads that return at once, at exactly the speed asked for. The updater's
// port and the simulator's side of its pseudo-terminal both take it so.
#include <cstdint>
#include <optional>

namespace brennix {

// Where the set-up stopped: reading the settings, setting them, or the speed.
enum class RawLineStep { kRead, kSet, kSpeed };
struct RawLineFailure {
    RawLineStep step;
    int code;  // the errno of the call that failed
};
std::optional<RawLineFailure> SetRawLine(int fd, std::int32_t baud);

// The output speed the driver reports for `fd`, or -1 where it cannot be read.
std::int32_t LineSpeed(int fd);

}  // namespace brennix
