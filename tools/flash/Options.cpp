#include "brennix/flash/Options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "brennix/flash/FlashTexts.h"
#include "brennix/flash/Metrics.h"
#include "brennix/text/Printable.h"

namespace brennix::flash {
namespace {

struct Known {
    const char* name;
    bool takesValue;
};
constexpr Known kOptions[] = {
    {"port", true},      {"ports-from", true},  {"watch", true},   {"count", true},
    {"image", true},     {"retries", true},     {"json", false},   {"log", true},
    {"quiet", false},    {"trace", false},      {"station", true}, {"field", true},
    {"config", true},    {"list-ports", false}, {"info", false},   {"help", false},
    {"help-all", false}, {"version", false},    {"metrics", true}, {"metrics-label", true},
    {"state", true},
};
// What a station's file may set: what a run needs, not what ends it at once.
constexpr const char* kConfigSettings[] = {
    "port",  "ports-from", "watch",   "count", "image",   "retries",       "log",  "json",
    "quiet", "trace",      "station", "field", "metrics", "metrics-label", "state"};

// Everything given, before it is checked as a whole.
struct Given {
    FlashOptions o;
    std::vector<std::string> positional;
    std::optional<std::string> retries;
    std::optional<std::string> count;
    bool listPorts = false;
    bool info = false;
    bool help = false;
    bool version = false;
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

// Editors on Windows start a UTF-8 file with a byte-order mark; it is no part of the text.
std::string WithoutByteOrderMark(const std::string& text) {
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    return text.rfind(kMark, 0) == 0 ? text.substr(kMark.size()) : text;
}

bool IsLabel(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.';
    });
}

}  // namespace

std::string WatchLabelProblem(const std::string& text) {
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return {};
    const std::string prefix = text.substr(0, eq);
    // A path may hold '='; what comes before a '/' is no label.
    if (prefix.find('/') != std::string::npos) return {};
    const bool unfit = std::any_of(prefix.begin(), prefix.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b <= 0x20 || b == 0x7F;
    });
    return unfit ? Fill(Text(FlashText::kBadWatchLabel), {text, prefix}) : std::string();
}

WatchPattern ParseWatchPattern(const std::string& text) {
    const std::size_t eq = text.find('=');
    if (eq != std::string::npos && IsLabel(text.substr(0, eq)) && eq + 1 < text.size()) {
        return {text.substr(0, eq), text.substr(eq + 1)};
    }
    return {{}, text};
}

std::optional<std::vector<Target>> ParsePortsFile(const std::string& file, std::string* problem) {
    const std::string text = WithoutByteOrderMark(file);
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
        // Words apart at blanks; a double-quoted word may hold them.
        std::vector<std::string> words;
        for (std::size_t at = 0; at < line.size();) {
            if (blank(line[at])) {
                ++at;
                continue;
            }
            if (line[at] == '"') {
                const std::size_t close = line.find('"', at + 1);
                if (close == std::string::npos) {
                    Fail(problem, Fill(Text(FlashText::kUnclosedQuote), {std::to_string(number)}));
                    return std::nullopt;
                }
                words.push_back(line.substr(at + 1, close - at - 1));
                at = close + 1;
                continue;
            }
            std::size_t stop = at;
            while (stop < line.size() && !blank(line[stop])) ++stop;
            words.push_back(line.substr(at, stop - at));
            at = stop;
        }
        if (words.size() < 2 || words[1].empty()) {
            Fail(problem, Fill(Text(FlashText::kNoLabelPort), {std::to_string(number)}));
            return std::nullopt;
        }
        if (words.size() > 2) {
            Fail(problem, Fill(Text(FlashText::kTooManyFields), {std::to_string(number)}));
            return std::nullopt;
        }
        const std::string& label = words[0];
        if (!IsLabel(label)) {
            Fail(problem, Fill(Text(FlashText::kBadLabel), {std::to_string(number), label}));
            return std::nullopt;
        }
        if (std::any_of(out.begin(), out.end(),
                        [&](const Target& t) { return t.label == label; })) {
            Fail(problem, Fill(Text(FlashText::kLabelTwice), {std::to_string(number), label}));
            return std::nullopt;
        }
        out.push_back({label, words[1]});
    }
    if (out.empty()) {
        Fail(problem, Text(FlashText::kNoPorts));
        return std::nullopt;
    }
    return out;
}

namespace {

// One option and its value (empty for one that takes none), into `g`.
bool Take(Given& g, const std::string& name, const std::optional<std::string>& value,
          std::string* problem) {
    FlashOptions& o = g.o;
    if (value && value->empty()) return Fail(problem, Fill(Text(FlashText::kEmptyValue), {name}));
    // "--log --json" is a log name forgotten, not a file named "--json".
    if (value && value->rfind("--", 0) == 0 &&
        (name == "log" || name == "image" || name == "port" || name == "ports-from" ||
         name == "watch" || name == "config" || name == "metrics" || name == "state")) {
        return Fail(problem, Fill(Text(FlashText::kLooksLikeOption),
                                  {name, *value, Text(kSystemWords.hereName)}));
    }
    if (name == "port") {
        o.ports.push_back({{}, *value});
    } else if (name == "ports-from") {
        return Single(o.portsFrom, name, *value, problem);
    } else if (name == "watch") {
        if (std::string why = WatchLabelProblem(*value); !why.empty()) {
            return Fail(problem, std::move(why));
        }
        o.watch.push_back(ParseWatchPattern(*value));
    } else if (name == "count") {
        return Single(g.count, name, *value, problem);
    } else if (name == "image") {
        return Single(o.image, name, *value, problem);
    } else if (name == "retries") {
        return Single(g.retries, name, *value, problem);
    } else if (name == "log") {
        return Single(o.log, name, *value, problem);
    } else if (name == "station") {
        // Records carry it as it is: it must be text fit for one.
        if (const std::string unfit = UnfitCharacter(*value); !unfit.empty()) {
            return Fail(problem, Fill(Text(FlashText::kStationUnfit), {*value, unfit}));
        }
        return Single(o.station, name, *value, problem);
    } else if (name == "config") {
        return Single(o.config, name, *value, problem);
    } else if (name == "metrics") {
        return Single(o.metrics, name, *value, problem);
    } else if (name == "state") {
        return Single(o.state, name, *value, problem);
    } else if (name == "metrics-label") {
        if (std::string why = LabelNameProblem(*value); !why.empty()) return Fail(problem, why);
        if (std::find(o.metricsLabels.begin(), o.metricsLabels.end(), *value) ==
            o.metricsLabels.end()) {
            o.metricsLabels.push_back(*value);
        }
    } else if (name == "field") {
        const std::size_t eq = value->find('=');
        if (eq == std::string::npos || !IsLabel(value->substr(0, eq)) || eq + 1 == value->size()) {
            return Fail(problem, Fill(Text(FlashText::kBadField), {*value}));
        }
        const std::string key = value->substr(0, eq);
        const std::string text = value->substr(eq + 1);
        if (const std::string unfit = UnfitCharacter(text); !unfit.empty()) {
            return Fail(problem, Fill(Text(FlashText::kFieldUnfit), {key, unfit}));
        }
        for (const auto& [k, v] : o.fields) {
            if (k != key) continue;
            return v == text || Fail(problem, Fill(Text(FlashText::kFieldTwice), {key}));
        }
        o.fields.emplace_back(key, text);
    } else if (name == "json") {
        o.json = true;
    } else if (name == "quiet") {
        o.quiet = true;
    } else if (name == "trace") {
        o.trace = true;
    } else if (name == "list-ports") {
        g.listPorts = true;
    } else if (name == "info") {
        g.info = true;
    } else if (name == "help" || name == "help-all") {
        g.help = true;
    } else if (name == "version") {
        g.version = true;
    }
    return true;
}

std::optional<Given> ReadArgs(std::span<const std::string> args, std::string* problem) {
    Given g;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& arg = args[k];
        if (arg == "-h" || arg == "-v") {
            (arg == "-h" ? g.help : g.version) = true;
            continue;
        }
        if (arg.rfind("--", 0) != 0 || arg == "--") {
            if (arg == "--") {
                g.positional.insert(g.positional.end(), args.begin() + static_cast<long>(k) + 1,
                                    args.end());
                break;
            }
            g.positional.push_back(arg);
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
        if (!Take(g, name, value, problem)) return std::nullopt;
    }
    return g;
}

// "name = value" lines; '#' begins a comment line. Each setting is taken as
// its option is, and a mistake names its line.
std::optional<Given> ReadConfig(const std::string& file, std::string* problem) {
    const std::string text = WithoutByteOrderMark(file);
    Given g;
    std::size_t from = 0;
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    const auto trim = [&](std::string t) {
        while (!t.empty() && blank(t.back())) t.pop_back();
        std::size_t start = 0;
        while (start < t.size() && blank(t[start])) ++start;
        return t.substr(start);
    };
    for (int number = 1; from < text.size(); ++number) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        const std::string line = trim(text.substr(from, end - from));
        from = end + 1;
        const std::string at = std::to_string(number);
        const auto control = std::find_if(line.begin(), line.end(), [](char c) {
            const auto b = static_cast<unsigned char>(c);
            return (b < 0x20 && c != '\t') || b == 0x7F;
        });
        if (control != line.end()) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(*control));
            Fail(problem, Fill(Text(FlashText::kConfigControl), {at, byte}));
            return std::nullopt;
        }
        if (line.empty() || line.front() == '#') continue;
        const std::size_t eq = line.find('=');
        const std::string name = trim(line.substr(0, eq));
        std::string value = eq == std::string::npos ? std::string() : trim(line.substr(eq + 1));
        // A value in double quotes keeps its blanks.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        if (name.empty() || (eq == std::string::npos && name.find_first_of(" \t") != name.npos)) {
            Fail(problem, Fill(Text(FlashText::kConfigNoValue), {at}));
            return std::nullopt;
        }
        const bool known = std::any_of(std::begin(kConfigSettings), std::end(kConfigSettings),
                                       [&](const char* s) { return name == s; });
        if (!known) {
            Fail(problem, Fill(Text(FlashText::kConfigLine),
                               {at, Fill(Text(FlashText::kConfigUnknown), {name})}));
            return std::nullopt;
        }
        const bool flag = name == "json" || name == "quiet" || name == "trace";
        std::string why;
        if (flag) {
            if (value == "false" || value == "no") continue;
            if (!value.empty() && value != "true" && value != "yes") {
                Fail(problem, Fill(Text(FlashText::kConfigLine),
                                   {at, Fill(Text(FlashText::kConfigNotFlag), {name, value})}));
                return std::nullopt;
            }
            Take(g, name, std::nullopt, &why);
        } else if (eq == std::string::npos) {
            Fail(problem, Fill(Text(FlashText::kConfigNoValue), {at}));
            return std::nullopt;
        } else if (!Take(g, name, value, &why)) {
            Fail(problem, Fill(Text(FlashText::kConfigLine), {at, why}));
            return std::nullopt;
        }
    }
    return g;
}

// The command line over the file: what it gives replaces the file's, the
// ports to update as a whole; fields key by key; switches the file sets stay set.
Given Over(Given line, const Given& file) {
    FlashOptions& o = line.o;
    const FlashOptions& f = file.o;
    const bool lineHasPorts =
        !o.ports.empty() || o.portsFrom || !o.watch.empty() || line.listPorts || line.info;
    if (!lineHasPorts) {
        o.ports = f.ports;
        o.portsFrom = f.portsFrom;
        o.watch = f.watch;
    }
    if (!line.count) line.count = file.count;
    if (!line.retries) line.retries = file.retries;
    if (!o.image) o.image = f.image;
    if (!o.log) o.log = f.log;
    if (!o.station) o.station = f.station;
    if (!o.metrics) o.metrics = f.metrics;
    if (!o.state) o.state = f.state;
    // Labels add up, as fields do; one named twice is one label.
    std::vector<std::string> labels = f.metricsLabels;
    for (const std::string& l : o.metricsLabels) {
        if (std::find(labels.begin(), labels.end(), l) == labels.end()) labels.push_back(l);
    }
    o.metricsLabels = std::move(labels);
    std::vector<std::pair<std::string, std::string>> fields = f.fields;
    for (const auto& given : o.fields) {
        const auto same = std::find_if(fields.begin(), fields.end(),
                                       [&](const auto& kv) { return kv.first == given.first; });
        if (same != fields.end()) {
            same->second = given.second;
        } else {
            fields.push_back(given);
        }
    }
    o.fields = std::move(fields);
    o.json = o.json || f.json;
    o.quiet = o.quiet || f.quiet;
    o.trace = o.trace || f.trace;
    return line;
}

}  // namespace

std::optional<FlashOptions> ParseFlashOptions(std::span<const std::string> args,
                                              std::string* problem,
                                              const ConfigReader& readConfig) {
    std::optional<Given> read = ReadArgs(args, problem);
    if (!read) return std::nullopt;
    if (read->o.config && !read->help && !read->version) {
        std::string why;
        const std::optional<std::string> text =
            readConfig ? readConfig(*read->o.config, &why) : std::nullopt;
        if (!text) {
            Fail(problem, Fill(Text(FlashText::kConfigUnread), {why}));
            return std::nullopt;
        }
        const std::optional<Given> file = ReadConfig(*text, &why);
        if (!file) {
            Fail(problem, Fill(Text(FlashText::kConfigProblem), {*read->o.config, why}));
            return std::nullopt;
        }
        read = Over(std::move(*read), *file);
    }
    Given& g = *read;
    FlashOptions& o = g.o;
    std::vector<std::string>& positional = g.positional;
    std::optional<std::string>& retries = g.retries;
    std::optional<std::string>& count = g.count;
    const bool listPorts = g.listPorts;
    const bool info = g.info;
    const bool help = g.help;
    const bool version = g.version;

    if (help) {
        o.mode = Mode::kHelp;
        return o;
    }
    if (version) {
        o.mode = Mode::kVersion;
        return o;
    }
    if (!o.watch.empty()) {
        for (const std::string& p : positional) {
            if (std::string why = WatchLabelProblem(p); !why.empty()) {
                Fail(problem, std::move(why));
                return std::nullopt;
            }
            o.watch.push_back(ParseWatchPattern(p));
        }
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
    if (o.state && o.watch.empty()) {
        Fail(problem, Text(FlashText::kStateWithoutWatch));
        return std::nullopt;
    }
    if (!o.metricsLabels.empty() && !o.metrics) {
        Fail(problem, Text(FlashText::kMetricsLabelAlone));
        return std::nullopt;
    }
    for (const std::string& label : o.metricsLabels) {
        if (std::none_of(o.fields.begin(), o.fields.end(),
                         [&](const auto& kv) { return kv.first == label; })) {
            Fail(problem, Fill(Text(FlashText::kMetricsLabelNoField), {label}));
            return std::nullopt;
        }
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
