#include <gtest/gtest.h>

#include "brennix/text/NatCompare.h"

namespace brennix {
namespace {

struct Case {
    const char* a;
    const char* b;
    bool caseSensitive;
    // Must be exactly -1, 0 or +1, since the result is compared for equality and not just by sign.
    int expected;
};

// Each row also runs with the arguments swapped: the sign must flip.
const Case kCases[] = {
    {"COM2", "COM10", false, -1},
    {"COM9", "COM10", false, -1},
    {"COM10", "COM11", false, -1},
    {"COM100", "COM99", false, +1},
    {"com3", "COM3", false, 0},
    {"COM3", "com3", true, -1},
    {"COM 5", "COM5", false, 0},
    {" COM5", "COM5 ", false, 0},
    {"COM01", "COM1", false, -1},
    {"COM012", "COM02", false, -1},
    {"COM007", "COM07", false, -1},
    {"COM", "COM1", false, -1},
    {"", "", false, 0},
    {"", "A", false, -1},
    {"COM\xE9", "COMZ", false, +1},  // above ASCII, compared unsigned
    {"COM\x80", "COM9", false, +1},
    {"\xE4", "\xC4", false, 0},  // ä and Ä in Windows-1252
    {"\xE4", "\xC4", true, +1},
    {"ttyUSB2", "ttyUSB10", false, -1},
    {"ttyS1", "ttyUSB0", false, -1},
    {"a1b2", "a1b10", false, -1},
    {"COM1x", "COM1", false, +1},
};

class NatCompareTest : public ::testing::TestWithParam<Case> {};

TEST_P(NatCompareTest, OrdersAndIsAntisymmetric) {
    const Case& c = GetParam();
    EXPECT_EQ(NatCompare(c.a, c.b, c.caseSensitive), c.expected) << c.a << " vs " << c.b;
    // Swapped arguments must negate the result, which sorting relies on for a consistent order.
    EXPECT_EQ(NatCompare(c.b, c.a, c.caseSensitive), -c.expected) << c.b << " vs " << c.a;
}

INSTANTIATE_TEST_SUITE_P(Table, NatCompareTest, ::testing::ValuesIn(kCases));

TEST(NatCompare, EmbeddedNulEndsTheText) {
    using namespace std::string_literals;
    // The s suffix keeps the bytes after the NUL in the string; a plain literal would be cut there
    // before NatCompare saw it.
    EXPECT_EQ(NatCompare("COM1\0X"s, "COM1"s, true), 0);
    EXPECT_EQ(NatCompare("COM1\0X"s, "COM1\0Y"s, true), 0);
    EXPECT_EQ(NatCompare("COM1\0X"s, "COM2"s, true), -1);
}

TEST(SortNaturally, PutsPortListInNaturalOrder) {
    std::vector<std::string> ports = {"COM10", "com2", "COM1", "COM3", "COM20", "COM02"};
    SortNaturally(ports);
    // COM02 comes before COM1 because a run with a leading zero is compared digit by digit, and 0
    // is less than 1. com2 shows that case is ignored.
    EXPECT_EQ(ports, (std::vector<std::string>{"COM02", "COM1", "com2", "COM3", "COM10", "COM20"}));
}

// Names that compare equal keep the order the system listed them in, so
// that the list does not shuffle between two fillings. Long enough that an
// unstable sort would not hide behind an insertion sort for short ranges.
TEST(SortNaturally, KeepsNamesThatCompareEqualInTheirOrder) {
    const int numbers[] = {7, 3, 11, 1, 9, 5, 12, 2, 8, 4, 10, 6};
    const char* const spellings[] = {"COM", "com", "COM "};
    std::vector<std::string> ports;
    for (const char* s : spellings) {
        for (int n : numbers) ports.push_back(s + std::to_string(n));
    }
    std::vector<std::string> expected;
    for (int n = 1; n <= 12; ++n) {
        for (const char* s : spellings) expected.push_back(s + std::to_string(n));
    }
    SortNaturally(ports);
    EXPECT_EQ(ports, expected);
}

}  // namespace
}  // namespace brennix
