/*
 * Works out when received data is released, on ticks counted from a start time, with a period that
 * a control file can switch to the low-latency one whenever Refresh rereads it.
 */
#include "brennix/sim/Adapter.h"

#include <fstream>

namespace brennix::sim {

std::optional<bool> ReadLowLatencyAsked(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    char first = 0;
    // An opened but empty file gives no answer, so Refresh keeps the previous setting; a file that
    // cannot be opened counts as "off".
    if (!in.get(first)) return std::nullopt;
    return first == '1';
}

LatencyTimer::LatencyTimer(AdapterClock::time_point start, int periodMs, std::string controlFile)
    : start_(start), periodMs_(std::max(periodMs, 0)), controlFile_(std::move(controlFile)) {
    Refresh();
}

int LatencyTimer::PeriodMs() const {
    if (!Present()) return 0;
    return lowLatency_ ? kLowLatencyTimerMs : periodMs_;
}

bool LatencyTimer::Refresh() {
    if (!Present() || controlFile_.empty()) return false;
    const int before = PeriodMs();
    if (const auto asked = ReadLowLatencyAsked(controlFile_)) lowLatency_ = *asked;
    return PeriodMs() != before;
}

AdapterClock::time_point LatencyTimer::Release(AdapterClock::time_point ready) const {
    return NextTick(ready, start_, std::chrono::milliseconds(PeriodMs()));
}

}  // namespace brennix::sim
