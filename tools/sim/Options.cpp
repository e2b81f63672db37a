#include "brennix/sim/Options.h"

#include <cctype>
#include <string_view>
#include <vector>

#include "Number.h"
#include "brennix/sim/Fault.h"
#include "brennix/sim/SimTexts.h"

namespace brennix::sim {
namespace {

// --help's fault kinds come from their table, in lines this wide at most.
constexpr std::string_view kKindsLabel = Text(SimText::kUsageKinds);
constexpr std::size_t kKindsWidth = 80;

// Two spaces apart, as many to a line as fit; one with a note on a line of its own.
std::string KindsUsage() {
    std::vector<std::string> lines(1);
    bool lastHasNote = false;
    for (const FaultKindInfo& kind : FaultKinds()) {
        const std::string usage = FaultKindUsage(kind);
        const bool hasNote = !kind.note.empty();
        const bool full = kKindsLabel.size() + lines.back().size() + 2 + usage.size() > kKindsWidth;
        if (!lines.back().empty() && (hasNote || lastHasNote || full)) lines.emplace_back();
        if (!lines.back().empty()) lines.back() += "  ";
        lines.back() += usage;
        lastHasNote = hasNote;
    }
    std::string out;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        out += k == 0 ? std::string(kKindsLabel) : std::string(kKindsLabel.size(), ' ');
        out += lines[k] + "\n";
    }
    return out;
}

bool Fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// Exactly 8 hex digits, read as bytes in the order written: "531C8A2F" is
// 53 1C 8A 2F on the wire, as the flasher shows it.
std::optional<CpuIdBytes> ParseCpuId(std::string_view text) {
    if (text.size() != 8) return std::nullopt;
    CpuIdBytes id{};
    for (std::size_t k = 0; k < id.size(); ++k) {
        const std::string_view pair = text.substr(2 * k, 2);
        if (!std::isxdigit(static_cast<unsigned char>(pair[0])) ||
            !std::isxdigit(static_cast<unsigned char>(pair[1]))) {
            return std::nullopt;
        }
        id[k] = static_cast<std::uint8_t>(*ParseUnsigned(pair, 16));
    }
    return id;
}

bool Apply(std::string_view name, std::string_view value, SimOptions& options, std::string* error) {
    const std::string shown = Fill(Text(SimText::kOptionValue), {name, value});
    if (name == "cpu-id") {
        const auto id = ParseCpuId(value);
        if (!id) {
            return Fail(error, Fill(Text(SimText::kBadCpuId), {shown}));
        }
        options.device.cpuId = *id;
    } else if (name == "flash-size") {
        const auto size = ParseUnsigned(value, 0);
        if (!size || *size == 0 || *size % frame::kEraseBlockSize != 0 || *size > kMaxFlashSize) {
            return Fail(error,
                        Fill(Text(SimText::kBadFlashSize), {shown, std::to_string(kMaxFlashSize)}));
        }
        options.device.flashSize = static_cast<std::uint32_t>(*size);
    } else if (name == "fault") {
        std::string why;
        const auto fault = ParseFault(value, &why);
        if (!fault) return Fail(error, Fill(Text(SimText::kBadFault), {shown, why}));
        options.device.faults.push_back(*fault);
    } else if (name == "latency-timer") {
        const auto ms = ParseUnsigned(value, 10);
        if (!ms || *ms < kMinLatencyTimerMs || *ms > kMaxLatencyTimerMs) {
            return Fail(error, Fill(Text(SimText::kBadLatencyTimer),
                                    {shown, std::to_string(kMinLatencyTimerMs),
                                     std::to_string(kMaxLatencyTimerMs)}));
        }
        options.latencyTimerMs = static_cast<int>(*ms);
    } else if (value.empty()) {
        return Fail(error, Fill(Text(SimText::kNeedsFileName), {name}));
    } else if (name == "link") {
        options.linkPath = value;
    } else if (name == "log") {
        options.logPath = value;
    } else if (name == "dump") {
        options.dumpPath = value;
    } else if (name == "pid-file") {
        options.pidPath = value;
    } else if (name == "latency-file") {
        options.latencyFile = value;
    }
    return true;
}

bool TakesValue(std::string_view name) {
    return name == "cpu-id" || name == "flash-size" || name == "fault" || name == "link" ||
           name == "log" || name == "dump" || name == "pid-file" || name == "latency-timer" ||
           name == "latency-file";
}

// Options without a value; false for any other name.
bool SetFlag(std::string_view name, SimOptions& options) {
    if (name == "help") {
        options.help = true;
    } else if (name == "version") {
        options.version = true;
    } else if (name == "background") {
        options.background = true;
    } else if (name == "any-speed") {
        options.device.anySpeed = true;
    } else {
        return false;
    }
    return true;
}

}  // namespace

std::string Usage() {
    return Fill(Text(SimText::kUsageHead), {CommandCodes()}) + KindsUsage() +
           Text(SimText::kUsageTail);
}

std::optional<SimOptions> ParseCommandLine(std::span<const std::string_view> args,
                                           std::string* error) {
    SimOptions options;
    for (std::size_t k = 0; k < args.size(); ++k) {
        std::string_view arg = args[k];
        if (arg == "-h") {
            options.help = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            Fail(error, Fill(Text(SimText::kUnexpectedArgument), {arg}));
            return std::nullopt;
        }
        arg.remove_prefix(2);
        const std::size_t eq = arg.find('=');
        const std::string_view name = arg.substr(0, eq);
        if (eq == std::string_view::npos && SetFlag(name, options)) continue;
        if (!TakesValue(name)) {
            SimOptions probe;
            Fail(error,
                 Fill(Text(SetFlag(name, probe) ? SimText::kTakesNoValue : SimText::kUnknownOption),
                      {name}));
            return std::nullopt;
        }
        std::string_view value;
        if (eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
        } else if (k + 1 < args.size()) {
            value = args[++k];
        } else {
            Fail(error, Fill(Text(SimText::kNeedsValue), {name}));
            return std::nullopt;
        }
        if (!Apply(name, value, options, error)) return std::nullopt;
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
