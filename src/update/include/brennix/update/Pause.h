#pragma once
// Pauses that end at their deadline. A device's 25 ms pause after every page
// repeats thousands of times per update: a tenth of a millisecond late each
// time adds up to most of the updater's own share of the time.
#include <chrono>

namespace brennix {

using PauseClock = std::chrono::steady_clock;

// Returns at `deadline`, as close after it as the system allows, spinning
// only for the last stretch that a timer cannot be trusted with.
void PauseUntil(PauseClock::time_point deadline);
// Lets this thread's timers wake when they are due instead of up to the
// system's default slack later (Linux: 50 us); once per thread is enough.
void FineTimerSlack();

inline void PauseFor(int ms) { PauseUntil(PauseClock::now() + std::chrono::milliseconds(ms)); }

}  // namespace brennix
