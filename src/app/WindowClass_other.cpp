#include "WindowClass.h"

namespace brennix::app {

// No window system here whose windows carry a class name we could look up.
bool TopLevelWindowClassExists(const QString&) { return false; }

}  // namespace brennix::app
