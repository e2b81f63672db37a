#include "brennix/sim/Options.h"

#include "Number.h"

namespace brennix::sim {

const char* const kUsage =
    R"(Usage: brennix-sim [options]
Simulates a Brennix device on a pseudo-terminal. The first line printed is the
path of the port to give the updater. It answers only while the port is set to
4681728 baud, and ends on SIGINT or SIGTERM, or when a vanish fault fires.

  --cpu-id HEX       32-bit CPU identifier (default 2F8A1C53)
  --flash-size N     flash size in bytes, a multiple of 1024 (decimal or 0x hex,
                     default 0x100000)
  --fault FAULT      inject a fault, repeatable: CMD[#N]:KIND[=VALUE]
                       CMD   F2, F5, F8 or F9 (hex); N: its N-th request (default 1)
                       KIND  status=HEX  noreply  badseq  badmarker  badsum
                             cut=seq|len|lenhi|status|marker|payload|checksum
                             delay=MS  vanish
  --link PATH        also make PATH a symlink to the port
  --log FILE         log events to FILE ("-": standard error)
  --dump FILE        write the programmed flash to FILE at the end
  --version          show the version
  --help             show this text

Exit codes: 0 ended by a signal or a vanish fault; 1 the port failed;
2 usage error.
)";

namespace {

bool Fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

bool Apply(std::string_view name, std::string_view value, SimOptions& options, std::string* error) {
    const std::string shown = "--" + std::string(name) + " '" + std::string(value) + "'";
    if (name == "cpu-id") {
        const auto id = ParseUnsigned(value, 16);
        if (!id || *id > UINT32_MAX) return Fail(error, shown + ": not a 32-bit hex number");
        options.device.cpuId = static_cast<std::uint32_t>(*id);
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
    }
    return true;
}

bool TakesValue(std::string_view name) {
    return name == "cpu-id" || name == "flash-size" || name == "fault" || name == "link" ||
           name == "log" || name == "dump";
}

}  // namespace

std::optional<SimOptions> ParseCommandLine(std::span<const std::string_view> args,
                                           std::string* error) {
    SimOptions options;
    for (std::size_t k = 0; k < args.size(); ++k) {
        std::string_view arg = args[k];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--version") {
            options.version = true;
            continue;
        }
        if (!arg.starts_with("--")) {
            Fail(error, "unexpected argument '" + std::string(arg) + "'");
            return std::nullopt;
        }
        arg.remove_prefix(2);
        const std::size_t eq = arg.find('=');
        const std::string_view name = arg.substr(0, eq);
        if (!TakesValue(name)) {
            Fail(error, "unknown option '--" + std::string(name) + "'");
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
