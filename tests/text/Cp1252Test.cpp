/*
 * Checks the conversion between UTF-8 and Windows-1252 in both directions, the refusal of text
 * that has no Windows-1252 form, and upper-casing of single codes.
 */
#include <gtest/gtest.h>

#include "brennix/text/Cp1252.h"

namespace brennix {
namespace {

TEST(Cp1252, RoundTripsEveryAssignedCode) {
    for (int c = 1; c < 256; ++c) {
        // These five codes have no character assigned in Windows-1252.
        if (c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) continue;
        const std::string one(1, static_cast<char>(c));
        const auto back = Utf8ToCp1252(Cp1252ToUtf8(one));
        ASSERT_TRUE(back.has_value()) << c;
        EXPECT_EQ(*back, one) << c;
    }
}

TEST(Cp1252, EncodesGermanAndEuro) {
    // The literals are split because a hex escape would otherwise take the following "e" as
    // another digit.
    EXPECT_EQ(Utf8ToCp1252("Schlie\xC3\x9F"
                           "en"),
              std::string("Schlie\xDF"
                          "en"));
    EXPECT_EQ(Utf8ToCp1252("\xE2\x82\xAC"), std::string("\x80"));
}

TEST(Cp1252, RefusesWhatItCannotRepresent) {
    const char* bad[] = {
        "\xCE\xA9",          // Greek capital omega
        "\xF0\x9F\x98\x80",  // emoji
        "\xC3",              // truncated sequence
        "\xC0\x80",          // overlong NUL
        "\xFF",              // not UTF-8
    };
    // Omega and the emoji are valid UTF-8 without a Windows-1252 code; the others are malformed.
    for (const char* s : bad) EXPECT_FALSE(Utf8ToCp1252(s).has_value()) << s;
}

TEST(Cp1252, UpperCasesLettersOnly) {
    EXPECT_EQ(Cp1252Upper('a'), 'A');
    EXPECT_EQ(Cp1252Upper(0xE4), 0xC4);  // ä
    // The usual distance of 0x20 does not hold here: it would give 0xDF, the sharp s.
    EXPECT_EQ(Cp1252Upper(0xFF), 0x9F);  // ÿ
    EXPECT_EQ(Cp1252Upper(0xF7), 0xF7);  // division sign
    EXPECT_EQ(Cp1252Upper(0xDF), 0xDF);  // sharp s has no single upper-case form
    EXPECT_EQ(Cp1252Upper('1'), '1');
}

}  // namespace
}  // namespace brennix
