#pragma once
// Who really holds a lock, where the system can tell: the name in a lock
// file is whatever its writer chose, and the process the kernel's list of
// locks names is the one that took the lock, which may be gone while a child
// holds it on, its number since given to another process.
#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace brennix::locks {

struct FlockFacts {
    // The processes that took the flocks held on the file (waiters left out):
    // a hint only.
    std::vector<long> named;
    // The processes with a descriptor of the file that holds a flock on it now.
    std::vector<long> holding;
    // Some processes could not be looked into: a holder may be among them.
    bool hidden = false;
};

// What the system says of the flocks on the file with this device and inode;
// nullopt where it cannot tell.
std::optional<FlockFacts> FlockHolders(dev_t device, ino_t inode);

struct ProcessUsers {
    uid_t real = 0;
    uid_t effective = 0;
};
// nullopt for a process that is gone or hidden from us.
std::optional<ProcessUsers> UsersOf(long pid);

// When the process began, in seconds since the epoch; nullopt where unknown.
std::optional<double> StartedAt(long pid);

// The process's name as the system keeps it (at most 15 bytes on Linux).
std::string NameOf(long pid);

}  // namespace brennix::locks
