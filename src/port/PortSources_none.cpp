#include "PortSources.h"

namespace brennix {

// No folder of ports to look at here: the system's own enumeration is all.
bool PortSourcesReadable() { return true; }

}  // namespace brennix
