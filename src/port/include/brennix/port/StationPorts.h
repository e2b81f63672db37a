#pragma once
// What a station asks of a port before it takes it as a unit's: a port that
// is the system's own or has nothing behind it is no unit, and a port that
// has just appeared may not be ready for us yet.
#include <optional>
#include <string>

namespace brennix {

enum class NotAUnit {
    kConsole,  // the system's console is on it
    kNoUart,   // the driver knows the port but no UART answers behind it
};

// Why the port at `location` (a device path) can hold no unit, or nothing.
std::optional<NotAUnit> WhyNotAUnit(const std::string& location);

// Whether the system's device manager has finished with the port at
// `location` (udev: its owner and mode are set, its links made). A node the
// kernel has just made is root's until then; other systems: always true.
bool PortSettled(const std::string& location);

}  // namespace brennix
