#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "brennix/update/Pause.h"

namespace brennix {
namespace {

using std::chrono::microseconds;
using std::chrono::nanoseconds;

timespec ToTimespec(PauseClock::time_point t) {
    const auto ns = std::chrono::duration_cast<nanoseconds>(t.time_since_epoch()).count();
    return {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
}

// How late a timer wakes this thread differs from machine to machine (a
// virtual one wakes a halted processor late), so it is learnt as it goes:
// the timer is set that much early and the rest is waited out by yielding.
struct WakeLateness {
    nanoseconds expected = microseconds(80);
    void Learn(nanoseconds seen) {
        seen = std::clamp<nanoseconds>(seen, nanoseconds(0), microseconds(2000));
        expected += (seen - expected) / 8;
    }
    nanoseconds Margin() const { return expected + expected / 4 + microseconds(20); }
};

}  // namespace

void FineTimerSlack() {
    thread_local const bool slackSet = prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0) == 0;
    (void)slackSet;
}

void PauseUntil(PauseClock::time_point deadline) {
    FineTimerSlack();
    thread_local WakeLateness lateness;

    const auto wake = deadline - lateness.Margin();
    if (PauseClock::now() < wake) {
        // steady_clock is CLOCK_MONOTONIC with libstdc++ on Linux.
        const timespec until = ToTimespec(wake);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
        lateness.Learn(PauseClock::now() - wake);
    }
    while (PauseClock::now() < deadline) std::this_thread::yield();
}

}  // namespace brennix
