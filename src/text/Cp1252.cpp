/*
 * Converts text between UTF-8 and Windows-1252 by way of Unicode code points, and upper-cases
 * single Windows-1252 bytes. The two sets agree outside 0x80..0x9F, so one table for that range
 * serves both directions: indexed by byte one way, searched the other. Conversion to Windows-1252
 * gives up at the first character it cannot represent, while conversion to UTF-8 puts in a
 * replacement character and goes on.
 */
#include "brennix/text/Cp1252.h"

#include <array>
#include <cstdint>

namespace brennix {
namespace {

// Code points of 0x80..0x9F; 0 marks the unassigned codes.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char32_t ToCodePoint(unsigned char c) {
    if (c >= 0x80 && c <= 0x9F) return kHigh[c - 0x80];
    return c;
}

// The euro sign U+20AC is entry 0 of kHigh and gives 0x80. The code points U+0080..U+009F
// themselves are in neither range nor table and give nothing.
std::optional<unsigned char> FromCodePoint(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    for (std::size_t k = 0; k < kHigh.size(); ++k) {
        if (kHigh[k] != 0 && kHigh[k] == cp) return static_cast<unsigned char>(0x80 + k);
    }
    return std::nullopt;
}

// Three bytes are the longest form needed, as no code point passed here exceeds 0xFFFD. U+20AC
// becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

unsigned char Cp1252Upper(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 0x20);
    // Capitals lie 0x20 below their small letters here too, except that 0xF7 is the division sign
    // and 0xD7 the multiplication sign.
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 0x20);
    switch (c) {
        case 0x9A:
            return 0x8A;  // š
        case 0x9C:
            return 0x8C;  // œ
        case 0x9E:
            return 0x8E;  // ž
        case 0xFF:
            return 0x9F;  // ÿ
        default:
            return c;
    }
}

std::optional<std::string> Utf8ToCp1252(std::string_view utf8) {
    std::string out;
    for (std::size_t k = 0; k < utf8.size();) {
        const auto b0 = static_cast<unsigned char>(utf8[k]);
        int extra = 0;
        char32_t cp = 0;
        if (b0 < 0x80) {
            cp = b0;
        } else if ((b0 & 0xE0) == 0xC0) {
            extra = 1;
            cp = b0 & 0x1F;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2;
            cp = b0 & 0x0F;
        } else {
            return std::nullopt;  // four-byte forms are all outside Windows-1252
        }
        // The last byte of the sequence must lie inside the text: a lone C3 at the end is refused
        // before the loop could read past it.
        if (k + extra >= utf8.size() && extra > 0) return std::nullopt;
        for (int e = 1; e <= extra; ++e) {
            const auto b = static_cast<unsigned char>(utf8[k + e]);
            if ((b & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (b & 0x3F);
        }
        // Refuses overlong forms: C1 81 would otherwise decode to 0x41, a second spelling of "A".
        if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800)) return std::nullopt;
        k += 1 + extra;
        const auto c = FromCodePoint(cp);
        if (!c) return std::nullopt;
        out += static_cast<char>(*c);
    }
    return out;
}

std::string Cp1252ToUtf8(std::string_view text) {
    std::string out;
    for (char ch : text) {
        const char32_t cp = ToCodePoint(static_cast<unsigned char>(ch));
        AppendUtf8(out, cp == 0 ? 0xFFFD : cp);
    }
    return out;
}

}  // namespace brennix
