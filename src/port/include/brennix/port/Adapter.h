#pragma once
// What a USB serial adapter does that a plain port does not: it holds short
// replies back until its latency timer runs out (16 ms by default for FTDI
// chips), and each of our pages waits for one short reply.
#include <cstdint>
#include <string>

namespace brennix::adapter {

// What to tell before an update of `pages` pages on `port` when its adapter's
// timer will hold every reply back and we cannot lower it ourselves: what it
// costs and how to change it; empty otherwise.
std::string LatencyAdvice(const std::string& port, std::uint32_t pages);

}  // namespace brennix::adapter
