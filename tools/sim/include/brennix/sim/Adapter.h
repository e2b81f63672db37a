#pragma once
// A USB serial adapter between the device and the line, as far as it changes
// when replies arrive: its chip holds what the device sent until its latency
// timer ticks. The timer runs free; its period drops to the driver's low
// latency one while the program on the line has asked for that.
#include <algorithm>
#include <chrono>
#include <optional>
#include <string>

namespace brennix::sim {

using AdapterClock = std::chrono::steady_clock;

// What a driver's low latency sets the timer to.
inline constexpr int kLowLatencyTimerMs = 1;

// The first tick at or after `ready` of a timer that ticks every `period`
// from `start` on: a byte ready on a tick goes with that tick.
constexpr AdapterClock::time_point NextTick(AdapterClock::time_point ready,
                                            AdapterClock::time_point start,
                                            AdapterClock::duration period) {
    if (period <= AdapterClock::duration::zero()) return ready;
    if (ready <= start) return start;
    const auto ticks = (ready - start + period - AdapterClock::duration(1)) / period;
    return start + ticks * period;
}

// What a control file says: true when it begins with '1', false for anything
// else or no file; nothing for an empty one, which may be caught between the
// writer's truncation and its write.
std::optional<bool> ReadLowLatencyAsked(const std::string& path);

class LatencyTimer {
public:
    // periodMs 0: no adapter, bytes go as soon as they are ready. An empty
    // controlFile leaves the period as given.
    LatencyTimer(AdapterClock::time_point start, int periodMs, std::string controlFile);

    bool Present() const { return periodMs_ > 0; }
    // The period now, in ms; 0 without an adapter.
    int PeriodMs() const;
    // Reads the control file again; true when the period changed.
    bool Refresh();
    // When a byte ready at `ready` reaches the line, at the period now.
    AdapterClock::time_point Release(AdapterClock::time_point ready) const;

private:
    AdapterClock::time_point start_;
    int periodMs_;
    std::string controlFile_;
    bool lowLatency_ = false;
};

}  // namespace brennix::sim
