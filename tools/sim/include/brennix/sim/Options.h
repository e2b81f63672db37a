#pragma once
// The simulator's command line.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brennix/cli/OptionTable.h"
#include "brennix/sim/Device.h"

namespace brennix::sim {

// A USB adapter's latency timer, as its driver lets it be set.
inline constexpr int kMinLatencyTimerMs = 1;
inline constexpr int kMaxLatencyTimerMs = 255;

struct SimOptions {
    DeviceOptions device;
    std::string logPath;      // empty: no log; "-": standard error
    std::string dumpPath;     // empty: no dump
    std::string linkPath;     // empty: no symlink
    std::string pidPath;      // empty: no PID file
    int latencyTimerMs = 0;   // 0: no USB adapter between the device and the line
    std::string latencyFile;  // empty: the adapter's timer keeps its period
    bool background = false;
    bool help = false;
    bool version = false;
};

// The arguments after the program name. On failure returns nothing and says
// why in `error`.
std::optional<SimOptions> ParseCommandLine(std::span<const std::string_view> args,
                                           std::string* error);

// The text of --help.
std::string Usage();
// What the option table says of each option.
std::vector<OptionFacts> SimOptionFacts();

}  // namespace brennix::sim
