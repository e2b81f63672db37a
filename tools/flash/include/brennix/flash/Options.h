#pragma once
// The flasher's command line, taken as the bytes it was given: a port or file
// name that is not valid UTF-8 is still that name.
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace brennix::flash {

// A unit's port, with the fixture's name for it where one was given.
struct Target {
    std::string label;  // empty without one
    std::string port;
};

// A pattern that ports to watch for match: a glob on their name or path, or
// a USB "vid:pid" in hex.
struct WatchPattern {
    std::string label;
    std::string pattern;
};

enum class Mode { kUpdate, kWatch, kInfo, kListPorts, kHelp, kVersion };

struct FlashOptions {
    Mode mode = Mode::kUpdate;
    std::vector<Target> ports;  // from --port, then from --ports-from, in order
    std::vector<WatchPattern> watch;
    std::optional<std::string> image;
    std::optional<std::string> log;
    std::optional<std::string> portsFrom;
    std::optional<long> count;
    int retries = 0;
    bool json = false;
    bool quiet = false;
    bool trace = false;
};

// Reads the arguments after the program's name. On a usage error returns
// nothing and says why in `problem`.
std::optional<FlashOptions> ParseFlashOptions(std::span<const std::string> args,
                                              std::string* problem);

// "LABEL PORT" lines, '#' comments and blank lines ignored. On an error
// returns nothing and says which line in `problem`.
std::optional<std::vector<Target>> ParsePortsFile(const std::string& text, std::string* problem);

// "slot3=/dev/ttyUSB*" into its label and pattern; a plain pattern has no label.
WatchPattern ParseWatchPattern(const std::string& text);

}  // namespace brennix::flash
