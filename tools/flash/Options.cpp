#include "brennix/flash/Options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace brennix::flash {

const char* const kFlashHelp =
    R"(Usage: brennix-flash [options]
Writes a packed firmware image into Brennix devices on serial ports: several ports
are updated side by side, each with its own progress and result.

Options:
  --port <NAME>        The serial port of a device. Give it once per device to
                       update several at once; the same device twice is an error.
                       A name with a '/' is a path; a bare name lies in /dev.
  --ports-from <FILE>  Ports of a fixture, one "LABEL PORT" per line ('#' starts
                       a comment); the label names the unit in progress, table
                       and records.
  --watch <PATTERN>    Wait for ports that match PATTERN and update each unit as
                       it appears; a port is updated again only after it went
                       away and came back. PATTERN is a glob on the port's name
                       or path (/dev/ttyUSB*, /dev/serial/by-path/*usb*) or a
                       USB id VID:PID in hex (0483:5740), optionally with a
                       label: slot3=PATTERN. Repeatable; further patterns may
                       follow as arguments. Ctrl-C lets running units end and
                       prints the totals.
  --count <N>          With --watch: stop after N units.
  --image <FILE>       A packed image file instead of the embedded image.
  --retries <N>        Update a device again from the start, up to N more times,
                       when its update fails after its port was opened
                       (default 0).
  --json               Write one JSON object per device and attempt to standard
                       output, and nothing else there (progress and table go to
                       standard error when that is a terminal); with
                       --list-ports, one per port.
  --log <FILE>         Append the same JSON line per device and attempt to FILE,
                       on disk before that port goes on.
  --quiet              Show only errors and the result.
  --trace              Show every frame sent and received, with how each
                       exchange ended.
  --list-ports         List the system's serial ports, with what the system knows
                       of them, and exit.
  --info               Show the image's version and info text and exit.
  -h, --help           Displays help on commandline options.
  -v, --version        Displays version information.

A value that begins with two dashes is taken for a forgotten value: give it as
./NAME for a file whose name begins with them.

Exit codes: 0 every device updated; 1 at least one unit failed (or a record
could not be kept); 2 usage or image error, nothing sent; 3 no unit failed, but
at least one port could not be opened (a fixture fault); 128 + n stopped by
signal n (Ctrl-C 130, SIGTERM 143, SIGHUP 129) while at least one update was
under way, which ended after its current exchange.
Environment: BRENNIX_EXTRA_PORTS adds port names to --list-ports (separated like
PATH).
)";

namespace {

struct Known {
    const char* name;
    bool takesValue;
};
constexpr Known kOptions[] = {
    {"port", true},   {"ports-from", true}, {"watch", true},       {"count", true},
    {"image", true},  {"retries", true},    {"json", false},       {"log", true},
    {"quiet", false}, {"trace", false},     {"list-ports", false}, {"info", false},
    {"help", false},  {"help-all", false},  {"version", false},
};

bool Fail(std::string* problem, std::string text) {
    if (problem) *problem = std::move(text);
    return false;
}

std::optional<long> Number(const std::string& text, long low, long high) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// One value for an option that takes one: given again it must say the same.
bool Single(std::optional<std::string>& slot, const std::string& name, const std::string& value,
            std::string* problem) {
    if (slot && *slot != value) {
        return Fail(problem, "--" + name + " was given twice with different values");
    }
    slot = value;
    return true;
}

bool IsLabel(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.';
    });
}

}  // namespace

WatchPattern ParseWatchPattern(const std::string& text) {
    const std::size_t eq = text.find('=');
    if (eq != std::string::npos && IsLabel(text.substr(0, eq)) && eq + 1 < text.size()) {
        return {text.substr(0, eq), text.substr(eq + 1)};
    }
    return {{}, text};
}

std::optional<std::vector<Target>> ParsePortsFile(const std::string& text, std::string* problem) {
    std::vector<Target> out;
    std::size_t from = 0;
    for (int number = 1; from < text.size(); ++number) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        from = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A control byte would end or disguise a name wherever it is passed on.
        const auto control = std::find_if(line.begin(), line.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return (b < 0x20 && c != '\t') || b == 0x7F;
        });
        if (control != line.end()) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(*control));
            Fail(problem, "line " + std::to_string(number) + " holds a control character (" + byte +
                              "); a port name has none");
            return std::nullopt;
        }
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
        while (!line.empty() && blank(line.back())) line.pop_back();
        std::size_t start = 0;
        while (start < line.size() && blank(line[start])) ++start;
        line = line.substr(start);
        if (line.empty()) continue;
        const std::size_t gap = line.find_first_of(" \t");
        std::size_t portAt = gap;
        while (portAt != std::string::npos && portAt < line.size() && blank(line[portAt])) ++portAt;
        if (gap == std::string::npos || portAt >= line.size()) {
            Fail(problem, "line " + std::to_string(number) + " holds no \"LABEL PORT\"");
            return std::nullopt;
        }
        const std::string label = line.substr(0, gap);
        if (!IsLabel(label)) {
            Fail(problem, "line " + std::to_string(number) + ": the label '" + label +
                              "' may hold only letters, digits, '_', '-' and '.'");
            return std::nullopt;
        }
        if (std::any_of(out.begin(), out.end(),
                        [&](const Target& t) { return t.label == label; })) {
            Fail(problem,
                 "line " + std::to_string(number) + ": the label '" + label + "' was given before");
            return std::nullopt;
        }
        out.push_back({label, line.substr(portAt)});
    }
    return out;
}

std::optional<FlashOptions> ParseFlashOptions(std::span<const std::string> args,
                                              std::string* problem) {
    FlashOptions o;
    std::vector<std::string> positional;
    std::optional<std::string> retries;
    std::optional<std::string> count;
    bool listPorts = false;
    bool info = false;
    bool help = false;
    bool version = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& arg = args[k];
        if (arg == "-h" || arg == "-v") {
            (arg == "-h" ? help : version) = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0 || arg == "--") {
            if (arg == "--") {
                positional.insert(positional.end(), args.begin() + static_cast<long>(k) + 1,
                                  args.end());
                break;
            }
            positional.push_back(arg);
            continue;
        }
        std::string name = arg.substr(2);
        std::optional<std::string> value;
        if (const std::size_t eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const auto known = std::find_if(std::begin(kOptions), std::end(kOptions),
                                        [&](const Known& s) { return name == s.name; });
        if (known == std::end(kOptions)) {
            Fail(problem, "unknown option '--" + name + "'");
            return std::nullopt;
        }
        if (!known->takesValue) {
            if (value) {
                Fail(problem, "--" + name + " takes no value");
                return std::nullopt;
            }
        } else if (!value) {
            if (k + 1 >= args.size()) {
                Fail(problem, "--" + name + " needs a value");
                return std::nullopt;
            }
            value = args[++k];
        }
        if (value && value->empty()) {
            Fail(problem, "--" + name + " needs a value; it was given empty");
            return std::nullopt;
        }
        // "--log --json" is a log name forgotten, not a file named "--json".
        if (value && value->rfind("--", 0) == 0 &&
            (name == "log" || name == "image" || name == "port" || name == "ports-from" ||
             name == "watch")) {
            Fail(problem, "--" + name + " got '" + *value +
                              "', which looks like an option; give ./" + *value +
                              " for a file named " + *value);
            return std::nullopt;
        }
        bool ok = true;
        if (name == "port") {
            o.ports.push_back({{}, *value});
        } else if (name == "ports-from") {
            ok = Single(o.portsFrom, name, *value, problem);
        } else if (name == "watch") {
            o.watch.push_back(ParseWatchPattern(*value));
        } else if (name == "count") {
            ok = Single(count, name, *value, problem);
        } else if (name == "image") {
            ok = Single(o.image, name, *value, problem);
        } else if (name == "retries") {
            ok = Single(retries, name, *value, problem);
        } else if (name == "log") {
            ok = Single(o.log, name, *value, problem);
        } else if (name == "json") {
            o.json = true;
        } else if (name == "quiet") {
            o.quiet = true;
        } else if (name == "trace") {
            o.trace = true;
        } else if (name == "list-ports") {
            listPorts = true;
        } else if (name == "info") {
            info = true;
        } else if (name == "help" || name == "help-all") {
            help = true;
        } else if (name == "version") {
            version = true;
        }
        if (!ok) return std::nullopt;
    }

    if (help) {
        o.mode = Mode::kHelp;
        return o;
    }
    if (version) {
        o.mode = Mode::kVersion;
        return o;
    }
    if (!o.watch.empty()) {
        for (const std::string& p : positional) o.watch.push_back(ParseWatchPattern(p));
    } else if (!positional.empty()) {
        Fail(problem, "unexpected argument '" + positional.front() + "'");
        return std::nullopt;
    }
    if (retries) {
        const auto n = Number(*retries, 0, 1000);
        if (!n) {
            Fail(problem, "--retries takes a whole number from 0 to 1000, not '" + *retries + "'");
            return std::nullopt;
        }
        o.retries = static_cast<int>(*n);
    }
    if (count) {
        o.count = Number(*count, 1, 1000000000);
        if (!o.count) {
            Fail(problem, "--count takes a whole number from 1 up, not '" + *count + "'");
            return std::nullopt;
        }
    }

    // Three things the program can do; one at a time.
    const bool updating = !o.ports.empty() || o.portsFrom || !o.watch.empty();
    const int modes = (info ? 1 : 0) + (listPorts ? 1 : 0) + (updating ? 1 : 0);
    if (modes > 1) {
        Fail(problem, std::string("give one of --info, --list-ports, or ports to update") +
                          " (--port, --ports-from, --watch), not several");
        return std::nullopt;
    }
    if (!o.watch.empty() && (!o.ports.empty() || o.portsFrom)) {
        Fail(problem, "--watch finds its ports itself; give it without --port or --ports-from");
        return std::nullopt;
    }
    if (o.count && o.watch.empty()) {
        Fail(problem, "--count goes with --watch");
        return std::nullopt;
    }
    if (info) {
        o.mode = Mode::kInfo;
    } else if (listPorts) {
        o.mode = Mode::kListPorts;
    } else if (!o.watch.empty()) {
        o.mode = Mode::kWatch;
    } else {
        o.mode = Mode::kUpdate;
    }
    return o;
}

}  // namespace brennix::flash
