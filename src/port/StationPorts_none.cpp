// Systems where we know of no console on a serial port and no device manager
// to wait for.
#include "brennix/port/StationPorts.h"

namespace brennix {

std::optional<NotAUnit> WhyNotAUnit(const std::string&) { return std::nullopt; }

bool PortSettled(const std::string&) { return true; }

}  // namespace brennix
