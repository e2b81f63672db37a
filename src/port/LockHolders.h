#pragma once
// Who really holds a lock, where the system can tell: the name in a lock
// file is whatever its writer chose, the kernel's own list is not.
#include <sys/types.h>

#include <optional>
#include <vector>

namespace brennix::locks {

// The processes holding a flock on the file with this device and inode,
// those waiting for it left out; nullopt where the system cannot tell.
std::optional<std::vector<long>> FlockHolders(dev_t device, ino_t inode);

struct ProcessUsers {
    uid_t real = 0;
    uid_t effective = 0;
};
// nullopt for a process that is gone or hidden from us.
std::optional<ProcessUsers> UsersOf(long pid);

}  // namespace brennix::locks
