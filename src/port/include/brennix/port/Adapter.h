#pragma once
// What a USB serial adapter does that a plain port does not: it holds short
// replies back until its latency timer runs out (16 ms by default for FTDI
// chips), and each of our pages waits for one short reply.
#include <cstdint>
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

// What to tell before an update of `pages` pages on `port` when its adapter's
// timer will hold every reply back and we cannot lower it ourselves: what it
// costs and how to change it; empty otherwise.
std::string LatencyAdvice(const std::string& port, std::uint32_t pages);

}  // namespace brennix::adapter
