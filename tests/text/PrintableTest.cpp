#include <gtest/gtest.h>

#include "brennix/text/Lines.h"
#include "brennix/text/Printable.h"

namespace brennix {
namespace {

TEST(Printable, EscapesWhatCouldSteerATerminal) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Some literals are split in two because a hex escape takes in as many hex digits as follow:
    // \x9B directly before 2J would be read as \x9B2.
    const Case cases[] = {
        {"Demo firmware", "Demo firmware"},
        {"Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC",
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC"},
        {"\x1B[2J\x1B[31mred", "\\x1B[2J\\x1B[31mred"},
        {"bell\a", "bell\\x07"},
        {"a\rb\nc\td", "a\\x0Db\\x0Ac\\x09d"},
        {"del\x7F", "del\\x7F"},
        {"csi\xC2\x9B"
         "2J",
         "csi\\xC2\\x9B2J"},               // C1 control as UTF-8
        {"bad\xFF\xFE", "bad\\xFF\\xFE"},  // not UTF-8
        {"cut\xE2\x82", "cut\\xE2\\x82"},  // truncated sequence
        {"overlong\xC0\xAF", "overlong\\xC0\\xAF"},
        {"surrogate\xED\xA0\x80", "surrogate\\xED\\xA0\\x80"},
        {"emoji\xF0\x9F\x98\x80", "emoji\xF0\x9F\x98\x80"},
        // Right-to-left override and isolates would show "gpj.exe" as "exe.jpg".
        {"x\xE2\x80\xAEgpj.img", "x\\xE2\\x80\\xAEgpj.img"},
        {"\xE2\x80\xAA\xE2\x81\xA6\xE2\x81\xA9", "\\xE2\\x80\\xAA\\xE2\\x81\\xA6\\xE2\\x81\\xA9"},
        {"dash\xE2\x80\x94ok", "dash\xE2\x80\x94ok"},  // U+2014 is no control
        {std::string("nul\0x", 5), "nul\\x00x"},
    };
    for (const auto& c : cases) EXPECT_EQ(Printable(c.in), c.out) << c.out;
}

TEST(Printable, FindsWhatCannotStandInALineOfText) {
    const std::pair<const char*, const char*> cases[] = {
        {"Anna K\xC3\xB6hler \"a\\b\" \xE2\x80\xAE", ""},  // bidirectional controls are text here
        {"tab\there", "0x09"},
        {"del\x7F", "0x7F"},
        {"csi \xC2\x9B", "0xC2 0x9B"},
        {"latin1 \xF6", "0xF6, not UTF-8"},
        {"overlong \xC0\xAF", "0xC0, not UTF-8"},
    };
    for (const auto& [text, says] : cases) EXPECT_EQ(UnfitCharacter(text), says) << text;
}

TEST(Printable, FindsControlCharactersInCp1252) {
    // Bytes such as 0x80 count as characters here, though alone they would be malformed UTF-8.
    EXPECT_FALSE(HasControlCharacter("Demo \x80\xDF\xFF"));
    for (const char* bad : {"\x1B[0m", "a\tb", "\x7F", "line\r\n"}) {
        EXPECT_TRUE(HasControlCharacter(bad)) << bad;
    }
}

}  // namespace
}  // namespace brennix

namespace brennix {
namespace {

TEST(SplitLines, SplitsAtLineEndsOfEitherKind) {
    using Lines = std::vector<std::string>;
    EXPECT_EQ(SplitLines("Error writing Flash\r\nCRYPT ERROR"),
              (Lines{"Error writing Flash", "CRYPT ERROR"}));
    // A line end at the very end leaves an empty last element, so two line ends give three lines.
    EXPECT_EQ(SplitLines("a\nb\r\n"), (Lines{"a", "b", ""}));
    EXPECT_EQ(SplitLines("one"), (Lines{"one"}));
    EXPECT_EQ(SplitLines(""), (Lines{""}));
    EXPECT_EQ(SplitLines("cr\ralone"), (Lines{"cr\ralone"})) << "a lone CR is no line end";
}

}  // namespace
}  // namespace brennix
