#include "brennix/app/WindowClass.h"

namespace brennix::app {

// No window system here whose windows carry a class name we could look up.
bool TopLevelWindowClassExists(const std::string&) { return false; }

}  // namespace brennix::app
