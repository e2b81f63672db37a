// What a running process holds, from /proc.
#include <filesystem>
#include <fstream>
#include <string>

#include "Interrupt.h"

namespace brennix::test {

// When /proc has no such pid, neither open throws and the figures keep their initial values.
ProcessFigures FiguresOf(qint64 pid) {
    ProcessFigures figures;
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream status(proc + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) figures.threads = std::stol(line.substr(8));
        // stol skips the blanks after the colon and stops before the unit: "VmSize:  1234 kB"
        // gives 1234.
        if (line.rfind("VmSize:", 0) == 0) figures.vmSizeKb = std::stol(line.substr(7));
    }
    std::error_code error;
    long files = 0;
    for (auto it = std::filesystem::directory_iterator(proc + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++files;
    }
    // A walk that failed partway leaves files unset rather than too low.
    if (!error) figures.files = files;
    return figures;
}

}  // namespace brennix::test
