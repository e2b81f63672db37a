#pragma once
// What the output file tests need from the system to set their scene: a
// folder of their own, a FIFO, another user's file, a small full disk.
#include <cstddef>
#include <string>

namespace brennix::test {

bool IsRoot();
// The user's number; -1 when there is no such user.
long UidOf(const char* user);

// A new empty folder in the temporary folder; empty on failure.
std::string MakeTempFolder();

// Each returns an empty string when done, and the system's reason otherwise.
std::string MakeFifo(const std::string& path);
std::string GiveToNobody(const std::string& path);
// The link itself, not what it leads to, given to the named user.
std::string GiveLinkTo(const std::string& link, const char* user);
// The folder given to the named user with `mode`.
std::string GiveFolderTo(const std::string& folder, const char* user, unsigned mode);

// A file system of `bytes` bytes mounted on the folder `where`, taken away
// again by the destructor.
class SmallDisk {
public:
    SmallDisk(const std::string& where, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    // Empty once mounted; why it could not be otherwise.
    const std::string& Why() const { return why_; }

private:
    std::string where_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace brennix::test
