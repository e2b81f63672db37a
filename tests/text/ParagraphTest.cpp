#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brennix/text/Paragraph.h"

namespace brennix {
namespace {

using Lines = std::vector<std::string>;

TEST(BalancedLines, BreaksAsFewLinesAsFitEvenlyWithoutALoneLastWord) {
    const struct {
        const char* name;
        const char* paragraph;
        std::size_t width;
        Lines lines;
    } cases[] = {
        {"nothing", "", 10, {}},
        {"spaces only", "   ", 10, {}},
        {"fits on one line", "Check the cable.", 64, {"Check the cable."}},
        {"exactly the width", "aaaa bbbb", 9, {"aaaa bbbb"}},
        // Each line as full as it can be would leave "ee" alone.
        {"balanced", "aa bb cc dd ee", 11, {"aa bb cc", "dd ee"}},
        {"spaces between words squeezed", "aa  bb   cc dd ee ", 11, {"aa bb cc", "dd ee"}},
        // Full lines would leave "cccc" alone; the longest line stays 9.
        {"last word kept company", "aaaa bbbb cccc", 9, {"aaaa", "bbbb cccc"}},
        // The last two words cannot share a line: no breaking avoids it.
        {"alone where nothing else fits",
         "aaaaaaaaaa bbbbbbbbbb c",
         10,
         {"aaaaaaaaaa", "bbbbbbbbbb", "c"}},
        {"a word longer than the width", "a bbbbbbbbbbbb c d", 5, {"a", "bbbbbbbbbbbb", "c d"}},
        // Characters, not bytes: "äää" is three wide.
        {"counted in characters",
         "\xC3\xA4\xC3\xA4\xC3\xA4 bb cc",
         9,
         {"\xC3\xA4\xC3\xA4\xC3\xA4 bb cc"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BalancedLines(c.paragraph, c.width), c.lines) << c.name;
    }
}

}  // namespace
}  // namespace brennix
