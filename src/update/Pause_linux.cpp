#include <sys/prctl.h>
#include <time.h>

#include <cerrno>
#include <thread>

#include "Pause.h"

namespace brennix {
namespace {

// What a timer wake-up overshoots by here with the slack at its minimum;
// that much is waited out by yielding instead.
constexpr auto kSpin = std::chrono::microseconds(80);

timespec ToTimespec(PauseClock::time_point t) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

}  // namespace

void PauseUntil(PauseClock::time_point deadline) {
    // Linux lets a sleeping thread wake up to 50 us late by default; per thread.
    thread_local const bool slackSet = prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0;
    (void)slackSet;
    // steady_clock is CLOCK_MONOTONIC with libstdc++ on Linux.
    const timespec wake = ToTimespec(deadline - kSpin);
    while (PauseClock::now() < deadline - kSpin &&
           clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
    }
    while (PauseClock::now() < deadline) std::this_thread::yield();
}

}  // namespace brennix
