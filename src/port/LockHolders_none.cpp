// Systems without a list of the kernel's locks cannot tell who holds one.
#include "LockHolders.h"

namespace brennix::locks {

std::optional<FlockFacts> FlockHolders(dev_t, ino_t) { return std::nullopt; }

std::optional<ProcessUsers> UsersOf(long) { return std::nullopt; }

std::optional<double> StartedAt(long) { return std::nullopt; }

std::string NameOf(long) { return {}; }

}  // namespace brennix::locks
