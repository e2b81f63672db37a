// The kernel's list of locks (/proc/locks) and each process's users
// (/proc/PID/status).
#include <sys/sysmacros.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "LockHolders.h"

namespace brennix::locks {

// Lists the flock holders of one file by matching the kernel's text lines; an empty list means
// nobody holds it, nullopt that the list could not be read.
std::optional<std::vector<long>> FlockHolders(dev_t device, ino_t inode) {
    std::ifstream list("/proc/locks");
    if (!list) return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 1234 fd:00:393217 0 EOF", the device in hex;
    // a waiter's line has "->" after the number.
    char file[64];
    // Must match the kernel's spelling exactly: major 8, minor 1 and inode 393217 give
    // "08:01:393217".
    std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(device), minor(device),
                  static_cast<unsigned long long>(inode));
    std::vector<long> holders;
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string number, type, mode, access, pid, where;
        // On a waiter's line the second field is "->", so this test drops it along with the other
        // lock types.
        if (!(fields >> number >> type) || type != "FLOCK") continue;
        if (!(fields >> mode >> access >> pid >> where) || where != file) continue;
        char* end = nullptr;
        const long id = std::strtol(pid.c_str(), &end, 10);
        if (end != pid.c_str() && *end == '\0') holders.push_back(id);
    }
    // Reaching the end of the file doesn't set bad(); a read error does, and then a partial list
    // is not passed off as complete.
    if (list.bad()) return std::nullopt;
    return holders;
}

std::optional<ProcessUsers> UsersOf(long pid) {
    if (pid <= 0) return std::nullopt;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    // If the process is gone the file doesn't open, the loop never runs and the result is nullopt.
    while (std::getline(status, line)) {
        if (line.rfind("Uid:", 0) != 0) continue;
        std::istringstream fields(line.substr(4));
        unsigned long real = 0, effective = 0;
        // The line lists the real user first, then the effective one.
        if (!(fields >> real >> effective)) return std::nullopt;
        return ProcessUsers{static_cast<uid_t>(real), static_cast<uid_t>(effective)};
    }
    return std::nullopt;
}

}  // namespace brennix::locks
