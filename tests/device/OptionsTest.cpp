// The simulator's command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "brennix/sim/Options.h"

namespace brennix::sim {
namespace {

// Takes the arguments without a program name. `error` defaults to null, so a test that expects
// success can leave it out.
std::optional<SimOptions> Parse(std::vector<std::string_view> args, std::string* error = nullptr) {
    return ParseCommandLine(args, error);
}

TEST(SimCommandLine, DefaultsDescribeAPlainDevice) {
    const auto options = Parse({});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->device.cpuId, kDefaultCpuId);
    EXPECT_EQ(options->device.flashSize, 0x100000u);
    EXPECT_TRUE(options->device.faults.empty());
    EXPECT_TRUE(options->logPath.empty());
    EXPECT_TRUE(options->dumpPath.empty());
    EXPECT_TRUE(options->linkPath.empty());
    EXPECT_TRUE(options->pidPath.empty());
    EXPECT_FALSE(options->device.anySpeed);
    // Zero cannot be mistaken for a period somebody gave: the option itself accepts only 1 to 255.
    EXPECT_EQ(options->latencyTimerMs, 0) << "no adapter unless asked for";
    EXPECT_TRUE(options->latencyFile.empty());
    EXPECT_FALSE(options->background);
    EXPECT_FALSE(options->help);
}

TEST(SimCommandLine, TakesValuesSeparateOrAfterAnEqualsSign) {
    // Both spellings are mixed in one line, and flags without a value stand between options that
    // take one, so a parser that swallowed the wrong neighbour would shift everything after it.
    const auto options = Parse({"--cpu-id",
                                "DEADBEEF",
                                "--flash-size=0x8000",
                                "--fault",
                                "F8#2:noreply",
                                "--fault=f9:cut=len",
                                "--fault",
                                "F5:drip=20",
                                "--log",
                                "-",
                                "--dump=out.bin",
                                "--link",
                                "/tmp/port",
                                "--pid-file",
                                "sim.pid",
                                "--background",
                                "--any-speed",
                                "--latency-timer",
                                "16",
                                "--latency-file=adapter.ctl"});
    ASSERT_TRUE(options);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(options->device.cpuId, (CpuIdBytes{0xDE, 0xAD, 0xBE, 0xEF}));
    EXPECT_EQ(options->device.flashSize, 0x8000u);
    // Checked with ASSERT because the next lines index the vector. The faults must also keep the
    // order they were given in.
    ASSERT_EQ(options->device.faults.size(), 3u);
    EXPECT_EQ(FormatFault(options->device.faults[0]), "F8#2:noreply");
    // Formatting gives the full form: `f9:cut=len` comes back with an upper-case command and the
    // count it left out, `#1`, while the first fault keeps its own `#2`.
    EXPECT_EQ(FormatFault(options->device.faults[1]), "F9#1:cut=len");
    EXPECT_EQ(FormatFault(options->device.faults[2]), "F5#1:drip=20");
    EXPECT_EQ(options->logPath, "-");
    EXPECT_EQ(options->dumpPath, "out.bin");
    EXPECT_EQ(options->linkPath, "/tmp/port");
    EXPECT_EQ(options->pidPath, "sim.pid");
    EXPECT_TRUE(options->background);
    EXPECT_TRUE(options->device.anySpeed);
    EXPECT_EQ(options->latencyTimerMs, 16);
    EXPECT_EQ(options->latencyFile, "adapter.ctl");

    // Sizes are read in decimal as well as in hex: 2048 stays 2048, while 0x8000 above is 32768.
    EXPECT_EQ(Parse({"--flash-size", "2048"})->device.flashSize, 2048u);
    EXPECT_TRUE(Parse({"--help"})->help);
}

TEST(SimCommandLine, CpuIdIsTheBytesInTheOrderTheDeviceSendsThem) {
    EXPECT_EQ(Parse({"--cpu-id", "531C8A2F"})->device.cpuId, kDefaultCpuId);
    // Digit pairs become bytes from left to right and are not swapped as a little-endian number
    // would be: `0a` is element 0 and `0d` is element 3. Lower-case digits count too.
    EXPECT_EQ(Parse({"--cpu-id=0a0b0c0d"})->device.cpuId, (CpuIdBytes{0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(Parse({"--cpu-id", "000000FF"})->device.cpuId, (CpuIdBytes{0, 0, 0, 0xFF}));
}

TEST(SimCommandLine, LatencyTimerTakesEveryPeriodADriverCanSet) {
    // Both ends of the range are here with their neighbours. `016` must give 16: a leading zero
    // does not switch to octal, which would give 14.
    const std::pair<std::string_view, int> cases[] = {
        {"1", 1}, {"2", 2}, {"16", 16}, {"254", 254}, {"255", 255}, {"016", 16},
    };
    for (const auto& [text, ms] : cases) {
        SCOPED_TRACE(text);
        const auto options = Parse({"--latency-timer", text});
        ASSERT_TRUE(options);
        EXPECT_EQ(options->latencyTimerMs, ms);
        EXPECT_TRUE(options->latencyFile.empty());
    }
    // `--latency-file` without `--latency-timer` is an error in the table below, so help has to
    // win over that check between options.
    EXPECT_TRUE(Parse({"--latency-file", "ctl", "--help"})->help)
        << "--help answers whatever else the line says";
}

TEST(SimCommandLine, RejectsBadArgumentsSayingWhich) {
    // Each case pairs a command line with a piece its error must contain. `0x1C8A2F` and
    // `+31C8A2F` are exactly eight characters long, so a check of length alone would let them
    // through. The timer refuses `0x10` although flash sizes may be hex, and its twenty nines
    // exceed 64 bits, so an overflow must be an error and not wrap into range.
    const std::vector<std::pair<std::vector<std::string_view>, const char*>> cases{
        {{"--speed", "9600"}, "--speed"},
        {{"port"}, "port"},
        {{"--cpu-id"}, "needs a value"},
        {{"--cpu-id", "0x100000000"}, "--cpu-id"},
        {{"--cpu-id", "xyz"}, "--cpu-id"},
        {{"--cpu-id", "1f"}, "8 hex digits"},
        {{"--cpu-id", "0x2F8A1C53"}, "8 hex digits"},
        {{"--cpu-id", "531C8A2F0"}, "8 hex digits"},
        {{"--cpu-id", "531C8A2G"}, "8 hex digits"},
        {{"--cpu-id", "+31C8A2F"}, "8 hex digits"},
        {{"--cpu-id", "0x1C8A2F"}, "8 hex digits"},
        {{"--flash-size", "1000"}, "--flash-size"},
        {{"--flash-size", "0"}, "--flash-size"},
        {{"--flash-size", "0x8000000"}, "--flash-size"},
        {{"--fault", "F3:noreply"}, "unknown command"},
        {{"--fault", "F8:status=0"}, "F8:status=0"},
        {{"--fault", "F5:drip=0"}, "F5:drip=0"},
        {{"--background=yes"}, "--background takes no value"},
        {{"--any-speed=1"}, "--any-speed takes no value"},
        {{"--pid-file"}, "needs a value"},
        {{"--pid-file="}, "--pid-file"},
        {{"--log="}, "--log"},
        {{"--dump", ""}, "--dump"},
        {{"--latency-timer"}, "--latency-timer needs a value"},
        {{"--latency-timer", "0"}, "--latency-timer '0': not a number of ms from 1 to 255"},
        {{"--latency-timer", "256"}, "--latency-timer '256': not a number of ms from 1 to 255"},
        {{"--latency-timer=-1"}, "--latency-timer '-1'"},
        {{"--latency-timer", "+16"}, "--latency-timer '+16'"},
        {{"--latency-timer", "0x10"}, "--latency-timer '0x10'"},
        {{"--latency-timer", "16ms"}, "--latency-timer '16ms'"},
        {{"--latency-timer", ""}, "--latency-timer ''"},
        {{"--latency-timer", "99999999999999999999"}, "--latency-timer '9999"},
        {{"--latency-file"}, "--latency-file needs a value"},
        {{"--latency-timer", "16", "--latency-file="}, "--latency-file needs a file name"},
        {{"--latency-file", "ctl"}, "--latency-file needs --latency-timer"},
    };
    for (const auto& [args, why] : cases) {
        SCOPED_TRACE(why);
        // A fresh string for each case, so a message left from the case before cannot satisfy the
        // search.
        std::string error;
        EXPECT_FALSE(Parse(args, &error));
        EXPECT_NE(error.find(why), std::string::npos) << error;
    }
}

TEST(SimUsage, ShowsEveryFaultKindWholeOnALineOfAtMost80Columns) {
    std::vector<std::string> lines;
    std::istringstream usage(Usage());
    // getline drops the newline, so a line's size is its width in columns as long as the text is
    // ASCII.
    for (std::string line; std::getline(usage, line);) lines.push_back(line);
    for (const FaultKindInfo& kind : FaultKinds()) {
        SCOPED_TRACE(kind.name);
        const std::string shown = "  " + FaultKindUsage(kind);
        // A kind counts as shown whole when its text, after two spaces, ends the line or is
        // followed by two more spaces. Text that runs on after a single space is no match, so a
        // usage cut short or extended is noticed.
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.ends_with(shown) || l.find(shown + "  ") != std::string::npos;
        });
        // Stops here when nothing matched, since the next line dereferences the iterator.
        ASSERT_NE(line, lines.end()) << Usage();
        EXPECT_LE(line->size(), 80u) << *line;
    }
}

}  // namespace
}  // namespace brennix::sim
