#pragma once
#include <vector>

#include "brennix/port/PortList.h"

namespace brennix {

// The ports the system itself reports, in any order.
std::vector<PortFacts> PlatformPorts();

}  // namespace brennix
