#include "brennix/sim/Options.h"

#include <cctype>
#include <string_view>
#include <vector>

#include "Number.h"

namespace brennix::sim {
namespace {

// --help up to the fault kinds, which come from their table, and after them.
constexpr std::string_view kUsageHead =
    R"(Usage: brennix-sim [options]
Simulates a Brennix device on a pseudo-terminal. The first line printed is the
path of the port to give the updater. It answers only while the port is set to
4681728 baud, and ends on SIGINT, SIGTERM or SIGHUP, or when a vanish fault
fires.

  --cpu-id HEX       CPU identifier, 8 hex digits: the four bytes in the order
                     the device sends them, as brennix-flash prints them
                     (default 531C8A2F)
  --flash-size N     flash size in bytes, a multiple of 1024 (decimal or 0x hex,
                     default 0x100000)
  --fault FAULT      inject a fault, repeatable: CMD[#N]:KIND[=VALUE]
                       CMD   F2, F5, F8 or F9 (hex); N: its N-th request (default 1)
)";
constexpr std::string_view kKindsLabel = "                       KIND  ";
constexpr std::size_t kKindsWidth = 80;
constexpr std::string_view kUsageTail =
    R"(  --link PATH        also make PATH a symlink to the port
  --log FILE         log events to FILE ("-": standard error)
  --dump FILE        write the programmed flash to FILE at the end
  --background       print the port's path once the device answers, and go on
                     serving in the background
  --pid-file FILE    write the simulator's process id to FILE; removed at the end
  --any-speed        testing aid: answer at any line speed (Wine cannot set
                     4681728 baud on a pseudo-terminal)
  --version          show the version
  --help             show this text

Exit codes: 0 ended by a signal or a vanish fault (with --background: the
device answers); 1 a failure, such as a port or link that could not be made;
2 usage error, or a log, dump or PID file refused.
)";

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
    const std::string shown = "--" + std::string(name) + " '" + std::string(value) + "'";
    if (name == "cpu-id") {
        const auto id = ParseCpuId(value);
        if (!id) {
            return Fail(error, shown +
                                   ": not 8 hex digits (the four bytes in the order the device "
                                   "sends them, e.g. 531C8A2F)");
        }
        options.device.cpuId = *id;
    } else if (name == "flash-size") {
        const auto size = ParseUnsigned(value, 0);
        if (!size || *size == 0 || *size % frame::kEraseBlockSize != 0 || *size > kMaxFlashSize) {
            return Fail(error, shown + ": not a multiple of 1024 from 1024 to " +
                                   std::to_string(kMaxFlashSize));
        }
        options.device.flashSize = static_cast<std::uint32_t>(*size);
    } else if (name == "fault") {
        std::string why;
        const auto fault = ParseFault(value, &why);
        if (!fault) return Fail(error, shown + ": " + why);
        options.device.faults.push_back(*fault);
    } else if (value.empty()) {
        return Fail(error, "--" + std::string(name) + " needs a file name");
    } else if (name == "link") {
        options.linkPath = value;
    } else if (name == "log") {
        options.logPath = value;
    } else if (name == "dump") {
        options.dumpPath = value;
    } else if (name == "pid-file") {
        options.pidPath = value;
    }
    return true;
}

bool TakesValue(std::string_view name) {
    return name == "cpu-id" || name == "flash-size" || name == "fault" || name == "link" ||
           name == "log" || name == "dump" || name == "pid-file";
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

std::string Usage() { return std::string(kUsageHead) + KindsUsage() + std::string(kUsageTail); }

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
            Fail(error, "unexpected argument '" + std::string(arg) + "'");
            return std::nullopt;
        }
        arg.remove_prefix(2);
        const std::size_t eq = arg.find('=');
        const std::string_view name = arg.substr(0, eq);
        if (eq == std::string_view::npos && SetFlag(name, options)) continue;
        if (!TakesValue(name)) {
            SimOptions probe;
            Fail(error, SetFlag(name, probe) ? "--" + std::string(name) + " takes no value"
                                             : "unknown option '--" + std::string(name) + "'");
            return std::nullopt;
        }
        std::string_view value;
        if (eq != std::string_view::npos) {
            value = arg.substr(eq + 1);
        } else if (k + 1 < args.size()) {
            value = args[++k];
        } else {
            Fail(error, "--" + std::string(name) + " needs a value");
            return std::nullopt;
        }
        if (!Apply(name, value, options, error)) return std::nullopt;
    }
    return options;
}

}  // namespace brennix::sim
