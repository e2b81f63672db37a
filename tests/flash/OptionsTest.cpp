#include <gtest/gtest.h>

#include "brennix/flash/Options.h"
#include "brennix/flash/Watch.h"

namespace brennix::flash {
namespace {

TEST(Glob, MatchesAsAShellDoes) {
    const struct {
        const char* pattern;
        const char* text;
        bool match;
    } cases[] = {
        {"ttyUSB*", "ttyUSB0", true},
        {"ttyUSB*", "ttyUSB", true},
        {"ttyUSB*", "ttyACM0", false},
        {"*usb*", "pci-0000:00:14.0-usb-0:2:1.0-port0", true},
        {"unit?", "unitA", true},
        {"unit?", "unitAB", false},
        {"COM[1-3]", "COM2", true},
        {"COM[1-3]", "COM4", false},
        {"COM[!1]", "COM1", false},
        {"COM[!1]", "COM5", true},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"[unclosed", "[unclosed", true},
        {"", "", true},
        {"*", "", true},
        {"exact", "exactly", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GlobMatch(c.pattern, c.text), c.match) << c.pattern << " " << c.text;
}

TEST(FlashOptions, WatchPatternsMayCarryALabel) {
    EXPECT_EQ(ParseWatchPattern("slot3=/dev/serial/by-path/*usb*").label, "slot3");
    EXPECT_EQ(ParseWatchPattern("slot3=/dev/serial/by-path/*usb*").pattern,
              "/dev/serial/by-path/*usb*");
    EXPECT_EQ(ParseWatchPattern("/dev/ttyUSB*").label, "");
    EXPECT_EQ(ParseWatchPattern("0483:5740").pattern, "0483:5740");
    // An '=' inside a path is no label.
    EXPECT_EQ(ParseWatchPattern("/tmp/a=b/*").label, "");

    const std::vector<std::string> args = {"--watch", "a=/dev/ttyUSB*", "0483:5740", "--count",
                                           "3"};
    std::string problem;
    const auto o = ParseFlashOptions(args, &problem);
    ASSERT_TRUE(o) << problem;
    EXPECT_EQ(o->mode, Mode::kWatch);
    ASSERT_EQ(o->watch.size(), 2u);
    EXPECT_EQ(o->watch[1].pattern, "0483:5740");
    EXPECT_EQ(o->count, 3);
}

TEST(FlashOptions, PortsFileNamesEachUnit) {
    std::string problem;
    const auto ok =
        ParsePortsFile("# bench 2\nleft /dev/ttyUSB0\n\n right\t/dev/by id/x # spare\n", &problem);
    ASSERT_TRUE(ok) << problem;
    ASSERT_EQ(ok->size(), 2u);
    EXPECT_EQ((*ok)[0].label, "left");
    EXPECT_EQ((*ok)[0].port, "/dev/ttyUSB0");
    EXPECT_EQ((*ok)[1].label, "right");
    EXPECT_EQ((*ok)[1].port, "/dev/by id/x") << "a port name may hold a space";

    for (const char* bad : {"left\n", "le/ft /dev/ttyUSB0\n", "a /dev/x\na /dev/y\n"}) {
        EXPECT_FALSE(ParsePortsFile(bad, &problem)) << bad;
        EXPECT_NE(problem.find("line "), std::string::npos) << problem;
    }
}

TEST(FlashOptions, ValuesAreBytesAndOneModeAtATime) {
    std::string problem;
    const std::vector<std::string> odd = {"--port", "/dev/tty\xFF", "--log=x\xFE.jsonl"};
    const auto o = ParseFlashOptions(odd, &problem);
    ASSERT_TRUE(o) << problem;
    EXPECT_EQ(o->ports[0].port, "/dev/tty\xFF");
    EXPECT_EQ(*o->log, "x\xFE.jsonl");

    const std::vector<std::vector<std::string>> refused = {
        {"--info", "--port", "p"},
        {"--list-ports", "--watch", "p*"},
        {"--log", "--json"},
        {"--port", "p", "--log", "--quiet"},
        {"--count", "2", "--port", "p"},
        {"--watch", "p*", "--port", "q"},
        {"--retries", "1001"},
        {"--count", "0", "--watch", "x"},
        {"--json=yes"},
        {"--port"},
        {"stray"},
        {"--image", "a", "--image", "b"},
    };
    for (const auto& args : refused) {
        EXPECT_FALSE(ParseFlashOptions(args, &problem)) << args[0];
        EXPECT_FALSE(problem.empty());
    }
}

}  // namespace
}  // namespace brennix::flash
