#include <thread>

#include "brennix/update/Pause.h"

namespace brennix {

// Nothing to ask of timers here.
void FineTimerSlack() {}

void PauseUntil(PauseClock::time_point deadline) {
    // Timers here may be coarse: sleep to a millisecond before, then yield.
    const auto wake = deadline - std::chrono::milliseconds(1);
    if (PauseClock::now() < wake) std::this_thread::sleep_until(wake);
    while (PauseClock::now() < deadline) std::this_thread::yield();
}

}  // namespace brennix
