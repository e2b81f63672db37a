#pragma once
// The flasher's one wait that a stop cuts short: between attempts, before a
// refused port is tried again, between a station's looks.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "brennix/link/Timing.h"

namespace brennix::flash {

// Waits `span`, or less when `stop` is set; whether it waited it all out.
inline bool WaitUnlessStopped(std::chrono::steady_clock::duration span,
                              const std::atomic<int>& stop) {
    using Clock = std::chrono::steady_clock;
    const auto until = Clock::now() + span;
    while (stop.load() == 0) {
        const auto now = Clock::now();
        if (now >= until) return true;
        std::this_thread::sleep_until(std::min(until, now + timing::kStopCheck));
    }
    return false;
}

}  // namespace brennix::flash
