#pragma once
// The simulator's own times; the device's are the link's (brennix/link/Timing.h).
#include <chrono>

namespace brennix::sim {

using namespace std::chrono_literals;

// How often it wakes while idle: often enough to log a speed change as it happens.
inline constexpr auto kIdlePoll = 15ms;
// The updater sends a request in one go; a part of one left this long is dead.
inline constexpr auto kPartialFrame = 200ms;
// A reply that the line does not take within this is dropped: nobody reads.
inline constexpr auto kWriteStall = 1000ms;

}  // namespace brennix::sim
