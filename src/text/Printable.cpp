#include "brennix/text/Printable.h"

#include <cstdio>

namespace brennix {
namespace {

void Escape(std::string& out, unsigned char c) {
    // Four characters and the final NUL fit; taking the byte as unsigned keeps 0x9B from being
    // widened to a negative number with more digits.
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", c);
    out += buf;
}

// Length of the valid UTF-8 sequence at the start of `s`, 0 if there is none.
std::size_t SequenceLength(std::string_view s, char32_t& code) {
    // Reads the first byte unchecked, so `s` must not be empty; the loop in Printable sees to
    // that.
    const auto b0 = static_cast<unsigned char>(s[0]);
    std::size_t n = 0;
    if (b0 < 0x80) {
        code = b0;
        return 1;
    }
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        code = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        code = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        code = b0 & 0x07;
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[k]);
        if ((b & 0xC0) != 0x80) return 0;
        code = (code << 6) | (b & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
        return 0;
    }
    return n;
}

// Characters that reorder the text around them: a name holding one could
// show on the terminal as something else than it is.
bool IsBidiControl(char32_t code) {
    return (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        char32_t code = 0;
        const std::size_t n = SequenceLength(text, code);
        if (n == 0) {
            Escape(out, static_cast<unsigned char>(text[0]));
            // Only one byte is dropped, so a valid character right after a broken one is still
            // recognised.
            text.remove_prefix(1);
            continue;
        }
        // The test is on the decoded character, but its bytes are what gets escaped: U+0085
        // arrives as C2 85 and leaves as \xC2\x85.
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F) || IsBidiControl(code)) {
            for (std::size_t k = 0; k < n; ++k) Escape(out, static_cast<unsigned char>(text[k]));
        } else {
            out.append(text.substr(0, n));
        }
        text.remove_prefix(n);
    }
    return out;
}

std::string UnfitCharacter(std::string_view text) {
    const auto hex = [](std::string_view bytes) {
        std::string out;
        for (const char c : bytes) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%s0x%02X", out.empty() ? "" : " ",
                          static_cast<unsigned char>(c));
            out += buf;
        }
        return out;
    };
    while (!text.empty()) {
        char32_t code = 0;
        const std::size_t n = SequenceLength(text, code);
        if (n == 0) return hex(text.substr(0, 1)) + ", not UTF-8";
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F)) {
            return hex(text.substr(0, n));
        }
        text.remove_prefix(n);
    }
    return {};
}

bool HasControlCharacter(std::string_view cp1252) {
    for (const char c : cp1252) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return true;
    }
    return false;
}

}  // namespace brennix
