// The simulator's command line.
#include <gtest/gtest.h>

#include "brennix/sim/Options.h"

namespace brennix::sim {
namespace {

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
    EXPECT_FALSE(options->help);
}

TEST(SimCommandLine, TakesValuesSeparateOrAfterAnEqualsSign) {
    const auto options =
        Parse({"--cpu-id", "0xDEADBEEF", "--flash-size=0x8000", "--fault", "F8#2:noreply",
               "--fault=f9:cut=len", "--log", "-", "--dump=out.bin", "--link", "/tmp/port"});
    ASSERT_TRUE(options);
    EXPECT_EQ(options->device.cpuId, 0xDEADBEEFu);
    EXPECT_EQ(options->device.flashSize, 0x8000u);
    ASSERT_EQ(options->device.faults.size(), 2u);
    EXPECT_EQ(FormatFault(options->device.faults[0]), "F8#2:noreply");
    EXPECT_EQ(FormatFault(options->device.faults[1]), "F9#1:cut=len");
    EXPECT_EQ(options->logPath, "-");
    EXPECT_EQ(options->dumpPath, "out.bin");
    EXPECT_EQ(options->linkPath, "/tmp/port");

    EXPECT_EQ(Parse({"--cpu-id", "1f"})->device.cpuId, 0x1Fu) << "the CPU id is always hex";
    EXPECT_EQ(Parse({"--flash-size", "2048"})->device.flashSize, 2048u);
    EXPECT_TRUE(Parse({"--help"})->help);
}

TEST(SimCommandLine, RejectsBadArgumentsSayingWhich) {
    const std::vector<std::pair<std::vector<std::string_view>, const char*>> cases{
        {{"--speed", "9600"}, "--speed"},
        {{"port"}, "port"},
        {{"--cpu-id"}, "needs a value"},
        {{"--cpu-id", "0x100000000"}, "--cpu-id"},
        {{"--cpu-id", "xyz"}, "--cpu-id"},
        {{"--flash-size", "1000"}, "--flash-size"},
        {{"--flash-size", "0"}, "--flash-size"},
        {{"--flash-size", "0x8000000"}, "--flash-size"},
        {{"--fault", "F3:noreply"}, "unknown command"},
        {{"--fault", "F8:status=0"}, "F8:status=0"},
        {{"--log="}, "--log"},
        {{"--dump", ""}, "--dump"},
    };
    for (const auto& [args, why] : cases) {
        SCOPED_TRACE(why);
        std::string error;
        EXPECT_FALSE(Parse(args, &error));
        EXPECT_NE(error.find(why), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace brennix::sim
