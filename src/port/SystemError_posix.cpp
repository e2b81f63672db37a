/*
 * Turns errno values into text and fault kinds, and port names into device paths whose owning
 * group can be looked up. Nothing is kept between calls: codes come in as arguments, and each
 * group query stats the path again. A failed group query gives an empty name or false.
 */
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "SystemError.h"
#include "brennix/port/SystemPort.h"

namespace brennix {

std::string SystemErrorText(int code) { return std::strerror(code); }

bool IoCodeMeansGone(int code) { return code == EIO || code == ENXIO || code == ENODEV; }

PortFault OpenFaultOf(int code) {
    switch (code) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
        case ENOTDIR:
            return PortFault::kNotFound;
        case EACCES:
        case EPERM:
            return PortFault::kDenied;
        // A non-blocking flock held by another opener fails with EWOULDBLOCK.
        case EBUSY:
        case EWOULDBLOCK:
            return PortFault::kBusy;
        case ENOTTY:
            return PortFault::kNotSerial;
        case EMFILE:
        case ENFILE:
            return PortFault::kNoDescriptors;
        default:
            return PortFault::kOther;
    }
}

std::string PortSystemLocation(const std::string& name) {
    if (name.empty()) return name;
    // A bare name lives in /dev; a name with a slash is a path as given.
    const std::filesystem::path path = name.find('/') == std::string::npos ? "/dev/" + name : name;
    // With an error_code this does not throw; a missing device keeps its plain path, such as
    // /dev/ttyUSB0, for the open to fail on.
    std::error_code error;
    const auto canonical = std::filesystem::canonical(path, error);
    return error ? path.string() : canonical.string();
}

std::string PortGroup(const std::string& location) {
    struct stat info {};
    if (::stat(location.c_str(), &info) != 0) return {};
    const struct group* owner = ::getgrgid(info.st_gid);
    return owner ? owner->gr_name : std::string();
}

bool InPortGroup(const std::string& location) {
    struct stat info {};
    if (::stat(location.c_str(), &info) != 0) return false;
    // getgroups may leave out the effective group, so it is compared first.
    if (::getegid() == info.st_gid) return true;
    const int count = ::getgroups(0, nullptr);
    if (count <= 0) return false;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = ::getgroups(count, groups.data());
    // A failed second call gives -1, which must not reach the iterator arithmetic.
    return got > 0 &&
           std::find(groups.begin(), groups.begin() + got, info.st_gid) != groups.begin() + got;
}

}  // namespace brennix
