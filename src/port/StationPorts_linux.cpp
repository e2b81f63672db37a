// The console and the UART's type from sysfs; udev's own record of a device
// it has finished with, in its database under /run/udev.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "brennix/port/StationPorts.h"

namespace brennix {
namespace {

std::string DeviceName(const std::string& location) {
    return location.substr(location.rfind('/') + 1);
}

std::string FirstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

}  // namespace

std::optional<NotAUnit> WhyNotAUnit(const std::string& location) {
    const std::string name = DeviceName(location);
    if (name.empty()) return std::nullopt;
    std::istringstream consoles(FirstLine("/sys/class/tty/console/active"));
    for (std::string console; consoles >> console;) {
        if (console == name) return NotAUnit::kConsole;
    }
    // A serial core port without a UART (PORT_UNKNOWN): an 8250 driver keeps
    // four such ttyS ports whatever the board has.
    if (FirstLine("/sys/class/tty/" + name + "/type") == "0") return NotAUnit::kNoUart;
    return std::nullopt;
}

bool PortSettled(const std::string& location) {
    struct stat node {};
    if (::stat(location.c_str(), &node) != 0 || !S_ISCHR(node.st_mode)) return true;
    const std::string number =
        std::to_string(major(node.st_rdev)) + ":" + std::to_string(minor(node.st_rdev));
    // No udev running, or a device udev never sees (a pseudo-terminal): nothing to wait for.
    if (::access("/run/udev/control", F_OK) != 0) return true;
    if (::access(("/sys/dev/char/" + number).c_str(), F_OK) != 0) return true;
    return ::access(("/run/udev/data/c" + number).c_str(), F_OK) == 0;
}

}  // namespace brennix
