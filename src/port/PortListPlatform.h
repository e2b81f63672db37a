#pragma once
#include <vector>

#include "brennix/port/PortList.h"

namespace brennix {

// The ports the system itself reports, in any order, and how far its list
// could be read.
PortListing PlatformPorts();

}  // namespace brennix
