// Systems where we know no way to an adapter's timer.
#include "LatencyTimer.h"

namespace brennix::adapter {

std::optional<int> LatencyTimerMs(const std::string&) { return std::nullopt; }
std::optional<int> RequestLowLatency(int) { return std::nullopt; }
void RestoreSerialFlags(int, int) {}
bool LowLatencyCanBeAsked() { return false; }

}  // namespace brennix::adapter
