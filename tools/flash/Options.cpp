/*
 * Turns the command line, and a settings file it may name, into one checked FlashOptions.
 * ParseFlashOptions reads the line alone first, then fills a new Given from the file through
 * ReadConfig and reads the line again over it. Both use the rows of kOptions, whose setters look
 * at Given's source to tell when a value from the line replaces one from the file. Rules that span
 * several options are checked after that merge. ParsePortsFile separately reads a list of labelled
 * ports.
 */
#include "brennix/flash/Options.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string_view>

#include "brennix/cli/ParseUnsigned.h"
#include "brennix/flash/FlashTexts.h"
#include "brennix/flash/Metrics.h"
#include "brennix/text/Lines.h"
#include "brennix/text/Printable.h"

namespace brennix::flash {
namespace {

// The result is always false, so a check can report and leave in one statement. problem may be
// null, and the message is then dropped.
bool Fail(std::string* problem, std::string text) {
    if (problem) *problem = std::move(text);
    return false;
}

// Editors on Windows start a UTF-8 file with a byte-order mark; it is no part of the text.
std::string WithoutByteOrderMark(const std::string& text) {
    constexpr std::string_view kMark = "\xEF\xBB\xBF";
    return text.rfind(kMark, 0) == 0 ? text.substr(kMark.size()) : text;
}

// The lines of a station's small text file, from its first, as text.
std::vector<std::string> FileLines(const std::string& file) {
    return SplitLines(WithoutByteOrderMark(file));
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string Trimmed(std::string t) {
    while (!t.empty() && IsBlank(t.back())) t.pop_back();
    std::size_t start = 0;
    while (start < t.size() && IsBlank(t[start])) ++start;
    return t.substr(start);
}

// The first control character of a line (a tab is a blank), as "0x1B";
// empty when it holds none.
std::string ControlByte(const std::string& line) {
    const auto control = std::find_if(line.begin(), line.end(), [](char c) {
        // Through unsigned char, because a plain char may be signed: a UTF-8 byte such as 0xC3
        // would otherwise be negative and pass for a control below 0x20.
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && c != '\t') || b == 0x7F;
    });
    if (control == line.end()) return {};
    char byte[8];
    std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(*control));
    return byte;
}

// ASCII letters, digits, '_', '-' and '.' only, and at least one of them, whatever the locale.
// Since '/', '*' and blanks are left out, ParseWatchPattern can tell a label from the start of a
// path.
bool IsLabel(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-' || c == '.';
    });
}

}  // namespace

// Finds text that looks like a label before '=' but holds a blank or control character, as in "bay
// 1=COM*". ParseWatchPattern would take it whole as a pattern without a word, so SetWatch and the
// positional arguments ask here first. An empty result means no complaint, not that there is a
// label.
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

// Never refuses: text without a fit label, or with nothing after the '=', is the pattern as it
// stands. "bay1=/dev/ttyUSB*" splits at the first '='; "/dev/a=b" stays whole, as '/' is no label
// character, and so does "bay1=".
WatchPattern ParseWatchPattern(const std::string& text) {
    const std::size_t eq = text.find('=');
    if (eq != std::string::npos && IsLabel(text.substr(0, eq)) && eq + 1 < text.size()) {
        return {text.substr(0, eq), text.substr(eq + 1)};
    }
    return {{}, text};
}

// One target a line, label first and port second: bay1 "COM 3" gives the label bay1 and the port
// COM 3. The first bad line ends the reading with nothing returned, so a caller gets the whole
// list or none; a list without ports is a failure as well.
std::optional<std::vector<Target>> ParsePortsFile(const std::string& file, std::string* problem) {
    std::vector<Target> out;
    int number = 0;
    for (std::string line : FileLines(file)) {
        // Counted before blank and comment lines are skipped, so messages give the line as an
        // editor numbers it.
        ++number;
        // A control byte would end or disguise a name wherever it is passed on.
        if (const std::string byte = ControlByte(line); !byte.empty()) {
            Fail(problem, Fill(Text(FlashText::kControlCharacter), {std::to_string(number), byte}));
            return std::nullopt;
        }
        if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
        line = Trimmed(line);
        if (line.empty()) continue;
        // Words apart at blanks; a double-quoted word may hold them.
        std::vector<std::string> words;
        for (std::size_t at = 0; at < line.size();) {
            if (IsBlank(line[at])) {
                ++at;
                continue;
            }
            // A quote opens a quoted word only at the word's start; inside a bare word it is an
            // ordinary character. A quoted word may be empty, which is why the port is checked for
            // that below.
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
            while (stop < line.size() && !IsBlank(line[stop])) ++stop;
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
        // Labels must be unique. The comparison is exact, so A1 and a1 are two labels.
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

// Where a setting came from: a station's file is read first, and the command
// line goes over it.
enum class Source { kLine, kFile };

// Everything given, before it is checked as a whole.
struct Given : FlashOptions {
    // Kept as text, like the count, and turned into a number only once file and line are merged,
    // so the value left after the merge is the one checked.
    std::optional<std::string> retriesText;
    std::optional<std::string> countText;
    bool listPorts = false;
    bool info = false;
    bool help = false;
    bool version = false;
    Source source = Source::kLine;
    std::optional<Source> unitsFrom;
    // The source that last set each key, which SetField needs to tell a replacement from a
    // contradiction.
    std::map<std::string, Source> fieldFrom;
};

using Row = OptionRow<Given>;

// The ports to update come from one source: the command line's, or what
// asks for no ports at all, replace the file's whole.
void ClaimUnits(Given& g) {
    // Within one source the entries add up; the first from the other source clears what was there.
    // A file with two ports and a line with --port COM7 give COM7 alone. Setters call this before
    // adding their own entry, or that entry would be cleared too.
    if (g.unitsFrom && *g.unitsFrom != g.source) {
        g.ports.clear();
        g.portsFrom.reset();
        g.watch.clear();
    }
    g.unitsFrom = g.source;
}

bool SetPort(Given& g, std::string_view v, std::string*) {
    ClaimUnits(g);
    g.ports.push_back({{}, std::string(v)});
    return true;
}

bool SetPortsFrom(Given& g, std::string_view v, std::string*) {
    ClaimUnits(g);
    g.portsFrom = v;
    return true;
}

bool SetWatch(Given& g, std::string_view v, std::string* problem) {
    if (std::string why = WatchLabelProblem(std::string(v)); !why.empty()) {
        return Fail(problem, std::move(why));
    }
    ClaimUnits(g);
    g.watch.push_back(ParseWatchPattern(std::string(v)));
    return true;
}

// Records carry it as it is: it must be text fit for one.
bool SetStation(Given& g, std::string_view v, std::string* problem) {
    if (const std::string unfit = UnfitCharacter(v); !unfit.empty()) {
        return Fail(problem, Fill(Text(FlashText::kStationUnfit), {v, unfit}));
    }
    g.station = v;
    return true;
}

// A key given again says the same within one source; the command line's
// value replaces the file's.
bool SetField(Given& g, std::string_view v, std::string* problem) {
    // Split at the first '=', so a value may hold more of them: a=b=c gives the key a and the
    // value b=c. An empty value is refused.
    const std::size_t eq = v.find('=');
    if (eq == std::string_view::npos || !IsLabel(std::string(v.substr(0, eq))) ||
        eq + 1 == v.size()) {
        return Fail(problem, Fill(Text(FlashText::kBadField), {v}));
    }
    const std::string key(v.substr(0, eq));
    const std::string text(v.substr(eq + 1));
    if (const std::string unfit = UnfitCharacter(text); !unfit.empty()) {
        return Fail(problem, Fill(Text(FlashText::kFieldUnfit), {key, unfit}));
    }
    // try_emplace leaves an existing entry alone, so from still names the source of the value now
    // held. shift=A in the file and shift=B on the line give B and mark the key as the line's; a
    // further shift=C on the line is refused, while shift=B again passes.
    Source& from = g.fieldFrom.try_emplace(key, g.source).first->second;
    for (auto& [k, value] : g.fields) {
        if (k != key) continue;
        if (from == g.source && value != text) {
            return Fail(problem, Fill(Text(FlashText::kFieldTwice), {key}));
        }
        value = text;
        from = g.source;
        return true;
    }
    g.fields.emplace_back(key, text);
    return true;
}

// Labels add up, as fields do; one named twice is one label.
bool SetMetricsLabel(Given& g, std::string_view v, std::string* problem) {
    // This checks only the name's form. That a field of this name exists is checked at the end of
    // ParseFlashOptions, since the field may come later or from the other source.
    if (std::string why = LabelNameProblem(std::string(v)); !why.empty()) {
        return Fail(problem, why);
    }
    std::vector<std::string>& labels = g.metricsLabels;
    if (std::find(labels.begin(), labels.end(), v) == labels.end()) labels.emplace_back(v);
    return true;
}

// --list-ports and --info update no port: they replace the file's too.
template <auto Member>
bool ModeFlag(Given& g, std::string_view, std::string*) {
    // Without this, ports set in the file would count as a second mode, and --info would end in
    // kSeveralModes.
    ClaimUnits(g);
    g.*Member = true;
    return true;
}

// In --help's order. A station's file may set what a run needs, not what
// ends it at once.
constexpr unsigned kFileValue = kInConfig | kPath;
// One table serves the command line, the settings file, the help text and FlashOptionFacts.
// ReadConfig refuses rows without kInConfig; config is one of them, so a file cannot name a
// further file. help-all has no help text of its own and sets the same flag as help.
constexpr Row kOptions[] = {
    {"port", 0, "<NAME>", kRepeatable | kFileValue, Text(FlashText::kOptionPort), SetPort},
    {"ports-from", 0, "<FILE>", kFileValue, Text(FlashText::kOptionPortsFrom), SetPortsFrom},
    {"watch", 0, "<PATTERN>", kRepeatable | kFileValue, Text(FlashText::kOptionWatch), SetWatch},
    {"count", 0, "<N>", kInConfig, Text(FlashText::kOptionCount), SetValue<&Given::countText>},
    {"config", 0, "<FILE>", kPath, Text(FlashText::kOptionConfig), SetValue<&FlashOptions::config>},
    {"station", 0, "<NAME>", kInConfig, Text(FlashText::kOptionStation), SetStation},
    {"field", 0, "<KEY=VALUE>", kRepeatable | kInConfig, Text(FlashText::kOptionField), SetField},
    {"image", 0, "<FILE>", kFileValue, Text(FlashText::kOptionImage),
     SetValue<&FlashOptions::image>},
    {"retries", 0, "<N>", kInConfig, Text(FlashText::kOptionRetries),
     SetValue<&Given::retriesText>},
    {"json", 0, nullptr, kInConfig, Text(FlashText::kOptionJson), SetFlag<&FlashOptions::json>},
    {"log", 0, "<FILE>", kFileValue, Text(FlashText::kOptionLog), SetValue<&FlashOptions::log>},
    {"metrics", 0, "<FILE>", kFileValue, Text(FlashText::kOptionMetrics),
     SetValue<&FlashOptions::metrics>},
    {"metrics-label", 0, "<KEY>", kRepeatable | kInConfig, Text(FlashText::kOptionMetricsLabel),
     SetMetricsLabel},
    {"state", 0, "<FOLDER>", kFileValue, Text(FlashText::kOptionState),
     SetValue<&FlashOptions::state>},
    {"quiet", 0, nullptr, kInConfig, Text(FlashText::kOptionQuiet), SetFlag<&FlashOptions::quiet>},
    {"trace", 0, nullptr, kInConfig, Text(FlashText::kOptionTrace), SetFlag<&FlashOptions::trace>},
    {"list-ports", 0, nullptr, 0, Text(FlashText::kOptionListPorts), ModeFlag<&Given::listPorts>},
    {"info", 0, nullptr, 0, Text(FlashText::kOptionInfo), ModeFlag<&Given::info>},
    {"help", 'h', nullptr, 0, Text(CliText::kHelpOption), SetFlag<&Given::help>},
    {"version", 'v', nullptr, 0, Text(CliText::kVersionOption), SetFlag<&Given::version>},
    {"help-all", 0, nullptr, 0, nullptr, SetFlag<&Given::help>},
};

constexpr OptionRules kRules{.looksLikeOption = Text(FlashText::kLooksLikeOption),
                             .hereName = Text(kSystemWords.hereName)};
constexpr HelpLayout kLayout{.width = 20};

// "name = value" lines; '#' begins a comment line. Each setting is taken as
// its option is, and a mistake names its line.
bool ReadConfig(const std::string& file, Given& g, std::string* problem) {
    OptionParser<Given> parser(kOptions, kRules);
    int number = 0;
    for (const std::string& raw : FileLines(file)) {
        // Trimmed before the check for controls, so a carriage return left at the end of a line is
        // no mistake.
        const std::string line = Trimmed(raw);
        const std::string at = std::to_string(++number);
        if (const std::string byte = ControlByte(line); !byte.empty()) {
            return Fail(problem, Fill(Text(FlashText::kConfigControl), {at, byte}));
        }
        if (line.empty() || line.front() == '#') continue;
        const std::size_t eq = line.find('=');
        const std::string name = Trimmed(line.substr(0, eq));
        std::string value = eq == std::string::npos ? std::string() : Trimmed(line.substr(eq + 1));
        // A value in double quotes keeps its blanks.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            // Quotes around " a " keep the blanks on both sides of a, and "" gives an empty value.
            // The length check above keeps a lone quote character from being taken for both ends.
            value = value.substr(1, value.size() - 2);
        }
        // A line such as "port COM3" is reported as lacking a value, not as an unknown setting of
        // that name.
        if (name.empty() || (eq == std::string::npos && name.find_first_of(" \t") != name.npos)) {
            return Fail(problem, Fill(Text(FlashText::kConfigNoValue), {at}));
        }
        const Row* row = parser.Find(name);
        if (!row || !row->Has(kInConfig)) {
            return Fail(problem, Fill(Text(FlashText::kConfigLine),
                                      {at, Fill(Text(FlashText::kConfigUnknown), {name})}));
        }
        std::string why;
        // A flag is set by its bare name, an empty value, true or yes, and the value is cleared
        // before it is passed on. false and no skip the line, which leaves the flag as it was.
        if (!row->TakesValue()) {
            if (value == "false" || value == "no") continue;
            if (!value.empty() && value != "true" && value != "yes") {
                return Fail(problem,
                            Fill(Text(FlashText::kConfigLine),
                                 {at, Fill(Text(FlashText::kConfigNotFlag), {name, value})}));
            }
            value.clear();
        } else if (eq == std::string::npos) {
            return Fail(problem, Fill(Text(FlashText::kConfigNoValue), {at}));
        }
        // The reason in why carries no line number, so it is wrapped with one here.
        if (!parser.Take(*row, value, g, &why)) {
            return Fail(problem, Fill(Text(FlashText::kConfigLine), {at, why}));
        }
    }
    return true;
}

std::optional<std::vector<std::string>> ReadLine(std::span<const std::string> args, Given& g,
                                                 std::string* problem) {
    return OptionParser<Given>(kOptions, kRules).Parse(args, g, problem);
}

}  // namespace

std::string FlashHelp() {
    const SystemWords& w = kSystemWords;
    const std::initializer_list<std::string_view> blanks = {
        Text(w.port), Text(w.glob), Text(w.stop), Text(w.hereName), Text(w.exitStop)};
    return Fill(Text(FlashText::kHelpHead), blanks) +
           OptionsHelp<Given>(kOptions, kLayout, blanks) + Fill(Text(FlashText::kHelpTail), blanks);
}

std::vector<OptionFacts> FlashOptionFacts() { return FactsOf<Given>(kOptions); }

std::optional<FlashOptions> ParseFlashOptions(std::span<const std::string> args,
                                              std::string* problem,
                                              const ConfigReader& readConfig) {
    Given g;
    std::optional<std::vector<std::string>> positional = ReadLine(args, g, problem);
    if (!positional) return std::nullopt;
    // The file's settings first, then the command line over them: the line
    // was read alone for its own mistakes and the file's name.
    if (g.config && !g.help && !g.version) {
        std::string why;
        // An empty readConfig counts as a file that could not be read.
        const std::optional<std::string> text =
            readConfig ? readConfig(*g.config, &why) : std::nullopt;
        if (!text) {
            Fail(problem, Fill(Text(FlashText::kConfigUnread), {why}));
            return std::nullopt;
        }
        // A new Given, since g already holds the line's values and reading the file into it would
        // put the file on top. source goes back to kLine before the second pass, so that
        // ClaimUnits and SetField can tell the two apart.
        Given merged;
        merged.source = Source::kFile;
        if (!ReadConfig(*text, merged, &why)) {
            Fail(problem, Fill(Text(FlashText::kConfigProblem), {*g.config, why}));
            return std::nullopt;
        }
        merged.source = Source::kLine;
        positional = ReadLine(args, merged, problem);
        if (!positional) return std::nullopt;
        g = std::move(merged);
    }
    // Refers to the FlashOptions part of g; returning o copies just that part and leaves Given's
    // own bookkeeping behind.
    FlashOptions& o = g;

    // Ahead of the checks below, so help is given even if the other options do not fit together.
    // With both flags set, help wins over version.
    if (g.help) {
        o.mode = Mode::kHelp;
        return o;
    }
    if (g.version) {
        o.mode = Mode::kVersion;
        return o;
    }
    // A Unix shell expands an unquoted pattern: --watch /dev/ttyUSB* may arrive as one option
    // value and several loose words, which are taken as further patterns. Without a watch, a loose
    // word is a mistake.
    if (!o.watch.empty()) {
        for (const std::string& p : *positional) {
            if (std::string why = WatchLabelProblem(p); !why.empty()) {
                Fail(problem, std::move(why));
                return std::nullopt;
            }
            o.watch.push_back(ParseWatchPattern(p));
        }
    } else if (!positional->empty()) {
        Fail(problem, Fill(Text(CliText::kUnexpectedArgument), {positional->front()}));
        return std::nullopt;
    }
    if (g.retriesText) {
        const auto n = ParseUnsigned(*g.retriesText, 10, 0, 1000);
        if (!n) {
            Fail(problem, Fill(Text(FlashText::kBadRetries), {*g.retriesText}));
            return std::nullopt;
        }
        o.retries = static_cast<int>(*n);
    }
    if (g.countText) {
        // At least 1, and the upper limit fits a long of 32 bits, as on Windows.
        const auto n = ParseUnsigned(*g.countText, 10, 1, 1000000000);
        if (!n) {
            Fail(problem, Fill(Text(FlashText::kBadCount), {*g.countText}));
            return std::nullopt;
        }
        o.count = static_cast<long>(*n);
    }

    // Three things the program can do; one at a time.
    const bool updating = !o.ports.empty() || o.portsFrom || !o.watch.empty();
    // Ports and watch patterns count as one mode here; having both is refused just below.
    const int modes = (g.info ? 1 : 0) + (g.listPorts ? 1 : 0) + (updating ? 1 : 0);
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
    // Checked on the merged options, so a label named on the line may match a field from the file.
    // The label shift needs a field whose key is exactly shift.
    for (const std::string& label : o.metricsLabels) {
        if (std::none_of(o.fields.begin(), o.fields.end(),
                         [&](const auto& kv) { return kv.first == label; })) {
            Fail(problem, Fill(Text(FlashText::kMetricsLabelNoField), {label}));
            return std::nullopt;
        }
    }
    // kUpdate is also what is left when nothing was asked for, so a caller must expect it with no
    // ports at all.
    if (g.info) {
        o.mode = Mode::kInfo;
    } else if (g.listPorts) {
        o.mode = Mode::kListPorts;
    } else if (!o.watch.empty()) {
        o.mode = Mode::kWatch;
    } else {
        o.mode = Mode::kUpdate;
    }
    return o;
}

}  // namespace brennix::flash
