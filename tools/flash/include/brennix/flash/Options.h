#pragma once
// The flasher's command line, taken as the bytes it was given: a port or file
// name that is not valid UTF-8 is still that name.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "brennix/cli/OptionTable.h"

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
    std::optional<std::string> config;
    std::optional<std::string> station;                       // the host name when none
    std::vector<std::pair<std::string, std::string>> fields;  // --field KEY=VALUE, in order
    std::optional<std::string> metrics;
    std::vector<std::string> metricsLabels;  // keys of `fields`, in order
    // With --watch: the station's own folder, where it remembers the units it
    // wrote across its restarts.
    std::optional<std::string> state;
    int retries = 0;
    bool json = false;
    bool quiet = false;
    bool trace = false;
};

// Reads the text of a --config file, or says in `problem` why it cannot.
using ConfigReader =
    std::function<std::optional<std::string>(const std::string& path, std::string* problem)>;

// Reads the arguments after the program's name, and the --config file they
// name through `readConfig`: the command line overrides the file. On a usage
// error returns nothing and says why in `problem`.
std::optional<FlashOptions> ParseFlashOptions(std::span<const std::string> args,
                                              std::string* problem,
                                              const ConfigReader& readConfig = {});

// --help, with this system's words for ports, patterns and stops.
std::string FlashHelp();
// What the option table says of each option.
std::vector<OptionFacts> FlashOptionFacts();

// "LABEL PORT" lines (a port name with a space in double quotes), '#'
// comments and blank lines ignored. On an error, or with no port at all,
// returns nothing and says which line in `problem`.
std::optional<std::vector<Target>> ParsePortsFile(const std::string& text, std::string* problem);

// "slot3=/dev/ttyUSB*" into its label and pattern; a plain pattern has no label.
WatchPattern ParseWatchPattern(const std::string& text);
// Why a --watch argument cannot be taken: what stands before its '=' (with no
// '/' in it) holds a blank or a control byte, so it was meant as a label and
// is not one. Empty when it can.
std::string WatchLabelProblem(const std::string& text);

}  // namespace brennix::flash
