// The kernel's list of locks (/proc/locks), each process's descriptors and
// the locks they hold (/proc/PID/fd, /proc/PID/fdinfo, as fuser looks), its
// users (/proc/PID/status) and its start (/proc/PID/stat).
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "LockHolders.h"

namespace brennix::locks {
namespace {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

// The number a name in /proc stands for, or -1 for any other name.
long Number(const char* name) {
    char* end = nullptr;
    const long n = std::strtol(name, &end, 10);
    return end != name && *end == '\0' && n > 0 ? n : -1;
}

// "lock:\t1: FLOCK  ADVISORY  WRITE 1234 fe:00:393217 0 EOF" among the
// descriptor's facts: the flock that this open file holds.
bool HoldsFlock(const std::string& fdinfo) {
    std::ifstream facts(fdinfo);
    std::string line;
    while (std::getline(facts, line)) {
        if (line.rfind("lock:", 0) == 0 && line.find(" FLOCK ") != std::string::npos) return true;
    }
    return false;
}

// Whether the process holds a flock on the file through a descriptor of its
// own; nullopt when its descriptors cannot be looked into.
std::optional<bool> HoldsThrough(long pid, dev_t device, ino_t inode) {
    const std::string base = "/proc/" + std::to_string(pid);
    const Dir fds(::opendir((base + "/fd").c_str()));
    if (!fds) {
        if (errno == ENOENT) return false;  // gone meanwhile
        return std::nullopt;
    }
    while (const dirent* entry = ::readdir(fds.get())) {
        if (Number(entry->d_name) < 0) continue;
        struct stat info {};
        const std::string fd = base + "/fd/" + entry->d_name;
        if (::stat(fd.c_str(), &info) != 0 || info.st_dev != device || info.st_ino != inode) {
            continue;
        }
        if (HoldsFlock(base + "/fdinfo/" + entry->d_name)) return true;
    }
    return false;
}

}  // namespace

std::optional<FlockFacts> FlockHolders(dev_t device, ino_t inode) {
    std::ifstream list("/proc/locks");
    if (!list) return std::nullopt;
    // "1: FLOCK  ADVISORY  WRITE 1234 fd:00:393217 0 EOF", the device in hex;
    // a waiter's line has "->" after the number.
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%llu", major(device), minor(device),
                  static_cast<unsigned long long>(inode));
    FlockFacts facts;
    std::string line;
    while (std::getline(list, line)) {
        std::istringstream fields(line);
        std::string number, type, mode, access, pid, where;
        if (!(fields >> number >> type) || type != "FLOCK") continue;
        if (!(fields >> mode >> access >> pid >> where) || where != file) continue;
        if (const long id = Number(pid.c_str()); id > 0) facts.named.push_back(id);
    }
    if (list.bad()) return std::nullopt;
    if (facts.named.empty()) return facts;

    const Dir proc(::opendir("/proc"));
    if (!proc) return std::nullopt;
    while (const dirent* entry = ::readdir(proc.get())) {
        const long pid = Number(entry->d_name);
        if (pid < 0) continue;
        const std::optional<bool> holds = HoldsThrough(pid, device, inode);
        if (!holds) {
            facts.hidden = true;
        } else if (*holds) {
            facts.holding.push_back(pid);
        }
    }
    // The one the kernel names first, where it still holds the lock itself.
    std::stable_partition(facts.holding.begin(), facts.holding.end(), [&](long pid) {
        return std::find(facts.named.begin(), facts.named.end(), pid) != facts.named.end();
    });
    return facts;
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

std::optional<double> StartedAt(long pid) {
    if (pid <= 0) return std::nullopt;
    // Field 22 of /proc/PID/stat, in clock ticks since boot; the name in
    // field 2 may hold blanks and parentheses, so fields count from its end.
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/stat"), stat);
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    for (int k = 3; k < 22 && fields >> field; ++k) {
    }
    unsigned long long ticks = 0;
    if (!(fields >> ticks)) return std::nullopt;
    std::ifstream kernel("/proc/stat");
    std::string line;
    while (std::getline(kernel, line)) {
        if (line.rfind("btime ", 0) != 0) continue;
        const double boot = std::strtod(line.c_str() + 6, nullptr);
        const long hz = ::sysconf(_SC_CLK_TCK);
        if (boot <= 0 || hz <= 0) return std::nullopt;
        return boot + static_cast<double>(ticks) / static_cast<double>(hz);
    }
    return std::nullopt;
}

std::string NameOf(long pid) {
    std::string name;
    if (pid > 0) std::getline(std::ifstream("/proc/" + std::to_string(pid) + "/comm"), name);
    return name;
}

}  // namespace brennix::locks
