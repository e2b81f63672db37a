#pragma once
// A USB serial adapter's latency timer: where the system shows it, and the
// driver's flags that lower it on an open port.
#include <optional>
#include <string>

namespace brennix::adapter {

// The adapter's latency timer in ms for the port at `location`, where the
// system shows it (Linux: latency_timer in sysfs).
std::optional<int> LatencyTimerMs(const std::string& location);

// Asks the driver of the open port `fd` to pass short replies on at once
// (ASYNC_LOW_LATENCY: an FTDI driver then uses a 1 ms timer; an ordinary
// user may ask). The flags the port had before, to be put back at close;
// nothing where the driver does not know the call (a pseudo-terminal).
std::optional<int> RequestLowLatency(int fd);
// Puts back the flags that RequestLowLatency found.
void RestoreSerialFlags(int fd, int flags);
// Whether RequestLowLatency can lower an adapter's timer on this system.
bool LowLatencyCanBeAsked();

}  // namespace brennix::adapter
