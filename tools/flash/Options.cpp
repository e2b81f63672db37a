#include "brennix/flash/Options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "brennix/flash/FlashTexts.h"

namespace brennix::flash {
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
        return Fail(problem, Fill(Text(FlashText::kGivenTwice), {name}));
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
            Fail(problem, Fill(Text(FlashText::kControlCharacter), {std::to_string(number), byte}));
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
            Fail(problem, Fill(Text(FlashText::kNoLabelPort), {std::to_string(number)}));
            return std::nullopt;
        }
        const std::string label = line.substr(0, gap);
        if (!IsLabel(label)) {
            Fail(problem, Fill(Text(FlashText::kBadLabel), {std::to_string(number), label}));
            return std::nullopt;
        }
        if (std::any_of(out.begin(), out.end(),
                        [&](const Target& t) { return t.label == label; })) {
            Fail(problem, Fill(Text(FlashText::kLabelTwice), {std::to_string(number), label}));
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
            Fail(problem, Fill(Text(FlashText::kUnknownOption), {name}));
            return std::nullopt;
        }
        if (!known->takesValue) {
            if (value) {
                Fail(problem, Fill(Text(FlashText::kTakesNoValue), {name}));
                return std::nullopt;
            }
        } else if (!value) {
            if (k + 1 >= args.size()) {
                Fail(problem, Fill(Text(FlashText::kNeedsValue), {name}));
                return std::nullopt;
            }
            value = args[++k];
        }
        if (value && value->empty()) {
            Fail(problem, Fill(Text(FlashText::kEmptyValue), {name}));
            return std::nullopt;
        }
        // "--log --json" is a log name forgotten, not a file named "--json".
        if (value && value->rfind("--", 0) == 0 &&
            (name == "log" || name == "image" || name == "port" || name == "ports-from" ||
             name == "watch")) {
            Fail(problem, Fill(Text(FlashText::kLooksLikeOption), {name, *value}));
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
        Fail(problem, Fill(Text(FlashText::kUnexpectedArgument), {positional.front()}));
        return std::nullopt;
    }
    if (retries) {
        const auto n = Number(*retries, 0, 1000);
        if (!n) {
            Fail(problem, Fill(Text(FlashText::kBadRetries), {*retries}));
            return std::nullopt;
        }
        o.retries = static_cast<int>(*n);
    }
    if (count) {
        o.count = Number(*count, 1, 1000000000);
        if (!o.count) {
            Fail(problem, Fill(Text(FlashText::kBadCount), {*count}));
            return std::nullopt;
        }
    }

    // Three things the program can do; one at a time.
    const bool updating = !o.ports.empty() || o.portsFrom || !o.watch.empty();
    const int modes = (info ? 1 : 0) + (listPorts ? 1 : 0) + (updating ? 1 : 0);
    if (modes > 1) {
        Fail(problem, Text(FlashText::kSeveralModes));
        return std::nullopt;
    }
    if (!o.watch.empty() && (!o.ports.empty() || o.portsFrom)) {
        Fail(problem, Text(FlashText::kWatchWithPorts));
        return std::nullopt;
    }
    if (o.count && o.watch.empty()) {
        Fail(problem, Text(FlashText::kCountWithoutWatch));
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
