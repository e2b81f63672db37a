#pragma once
#include <string>
#include <vector>

namespace brennix {

// Names of the system's serial ports, as OpenPort takes them, sorted
// alphabetically without regard to case, plus the names listed in the
// environment variable BRENNIX_EXTRA_PORTS (separated like PATH) for
// virtual ports that the system does not list.
std::vector<std::string> SystemPortNames();

}  // namespace brennix
