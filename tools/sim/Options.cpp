#include "brennix/sim/Options.h"

#include <cctype>
#include <string_view>
#include <vector>

#include "brennix/cli/OptionTable.h"
#include "brennix/cli/ParseUnsigned.h"
#include "brennix/sim/Fault.h"
#include "brennix/sim/SimTexts.h"

namespace brennix::sim {
namespace {

using Row = OptionRow<SimOptions>;

constexpr HelpLayout kLayout{.width = 18, .letters = false};
// --help's fault kinds come from their table, in lines this wide at most.
constexpr std::size_t kKindsWidth = 80;

// Two spaces apart, as many to a line as fit; one with a note on a line of
// its own. The lines stand in the --fault row's description.
std::string KindsUsage() {
    const std::string_view label = Text(SimText::kUsageKinds);
    const std::size_t room = kKindsWidth - HelpIndent(kLayout) - label.size();
    std::vector<std::string> lines(1);
    bool lastHasNote = false;
    for (const FaultKindInfo& kind : FaultKinds()) {
        const std::string usage = FaultKindUsage(kind);
        const bool hasNote = !kind.note.empty();
        const bool full = lines.back().size() + 2 + usage.size() > room;
        if (!lines.back().empty() && (hasNote || lastHasNote || full)) lines.emplace_back();
        if (!lines.back().empty()) lines.back() += "  ";
        lines.back() += usage;
        lastHasNote = hasNote;
    }
    std::string out;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        if (k != 0) out += "\n";
        out += k == 0 ? std::string(label) : std::string(label.size(), ' ');
        out += lines[k];
    }
    return out;
}

bool Fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// As the messages about an option's value begin: "--cpu-id 'xyz'".
std::string Shown(std::string_view name, std::string_view value) {
    return Fill(Text(SimText::kOptionValue), {name, value});
}

// Exactly 8 hex digits, read as bytes in the order written: "531C8A2F" is
// 53 1C 8A 2F on the wire, as the flasher shows it.
std::optional<CpuIdBytes> ParseCpuId(std::string_view text) {
    if (text.size() != 8) return std::nullopt;
    CpuIdBytes id{};
    for (std::size_t k = 0; k < id.size(); ++k) {
        const std::string_view pair = text.substr(2 * k, 2);
        // Once both characters are known to be hex digits, ParseUnsigned cannot come back empty,
        // which the dereference below relies on.
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
            !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
            return std::nullopt;
        }
        id[k] = static_cast<std::uint8_t>(*ParseUnsigned(pair, 16));
    }
    return id;
}

bool SetCpuId(SimOptions& o, std::string_view v, std::string* error) {
    const auto id = ParseCpuId(v);
    if (!id) return Fail(error, Fill(Text(SimText::kBadCpuId), {Shown("cpu-id", v)}));
    o.device.cpuId = *id;
    return true;
}

bool SetFlashSize(SimOptions& o, std::string_view v, std::string* error) {
    const auto size = ParseUnsigned(v, 0, 1, kMaxFlashSize);
    if (!size || *size % frame::kEraseBlockSize != 0) {
        return Fail(error, Fill(Text(SimText::kBadFlashSize),
                                {Shown("flash-size", v), std::to_string(kMaxFlashSize)}));
    }
    o.device.flashSize = static_cast<std::uint32_t>(*size);
    return true;
}

bool SetFault(SimOptions& o, std::string_view v, std::string* error) {
    std::string why;
    const auto fault = ParseFault(v, &why);
    if (!fault) return Fail(error, Fill(Text(SimText::kBadFault), {Shown("fault", v), why}));
    o.device.faults.push_back(*fault);
    return true;
}

bool SetLatencyTimer(SimOptions& o, std::string_view v, std::string* error) {
    const auto ms = ParseUnsigned(v, 10, kMinLatencyTimerMs, kMaxLatencyTimerMs);
    if (!ms) {
        return Fail(error, Fill(Text(SimText::kBadLatencyTimer),
                                {Shown("latency-timer", v), std::to_string(kMinLatencyTimerMs),
                                 std::to_string(kMaxLatencyTimerMs)}));
    }
    o.latencyTimerMs = static_cast<int>(*ms);
    return true;
}

bool SetAnySpeed(SimOptions& o, std::string_view, std::string*) {
    o.device.anySpeed = true;
    return true;
}

// In --help's order.
constexpr Row kOptions[] = {
    {"cpu-id", 0, "HEX", 0, Text(SimText::kOptionCpuId), SetCpuId},
    {"flash-size", 0, "N", 0, Text(SimText::kOptionFlashSize), SetFlashSize},
    {"fault", 0, "FAULT", kRepeatable, Text(SimText::kOptionFault), SetFault},
    {"link", 0, "PATH", kPath, Text(SimText::kOptionLink), SetValue<&SimOptions::linkPath>},
    {"log", 0, "FILE", kPath, Text(SimText::kOptionLog), SetValue<&SimOptions::logPath>},
    {"dump", 0, "FILE", kPath, Text(SimText::kOptionDump), SetValue<&SimOptions::dumpPath>},
    {"background", 0, nullptr, 0, Text(SimText::kOptionBackground),
     SetFlag<&SimOptions::background>},
    {"pid-file", 0, "FILE", kPath, Text(SimText::kOptionPidFile), SetValue<&SimOptions::pidPath>},
    {"any-speed", 0, nullptr, 0, Text(SimText::kOptionAnySpeed), SetAnySpeed},
    {"latency-timer", 0, "MS", 0, Text(SimText::kOptionLatencyTimer), SetLatencyTimer},
    {"latency-file", 0, "FILE", kPath, Text(SimText::kOptionLatencyFile),
     SetValue<&SimOptions::latencyFile>},
    {"version", 0, nullptr, 0, Text(SimText::kOptionVersion), SetFlag<&SimOptions::version>},
    {"help", 'h', nullptr, 0, Text(SimText::kOptionHelp), SetFlag<&SimOptions::help>},
};

// A value given again replaces the one before; each value that cannot be is
// said in the option's own words, and an empty file name in one of its own.
constexpr OptionRules kRules{.emptyValue = nullptr,
                             .emptyPath = Text(SimText::kNeedsFileName),
                             .givenTwice = nullptr,
                             .unexpectedArgument = Text(CliText::kUnexpectedArgument)};

}  // namespace

std::string Usage() {
    const std::string kinds = KindsUsage();
    const std::string commands = CommandCodes();
    return Text(SimText::kUsageHead) +
           OptionsHelp<SimOptions>(kOptions, kLayout, {kinds, commands}) +
           Text(SimText::kUsageTail);
}

std::vector<OptionFacts> SimOptionFacts() { return FactsOf<SimOptions>(kOptions); }

std::optional<SimOptions> ParseCommandLine(std::span<const std::string_view> args,
                                           std::string* error) {
    SimOptions options;
    if (!OptionParser<SimOptions>(kOptions, kRules).Parse(args, options, error)) {
        return std::nullopt;
    }
    // Without an adapter there is no timer for the file to lower.
    if (!options.help && !options.version && !options.latencyFile.empty() &&
        options.latencyTimerMs == 0) {
        Fail(error, Text(SimText::kLatencyFileNeedsTimer));
        return std::nullopt;
    }
    return options;
}

}  // namespace brennix::sim
