#pragma once
// Small exact parsers for the texts the fuzz targets check, so a label is
// read back field by field instead of compared with a copy of its format.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace brennix::fuzz {

class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool Literal(std::string_view expected) {
        if (text_.substr(at_, expected.size()) != expected) return false;
        at_ += expected.size();
        return true;
    }
    // 1..maxDigits decimal digits without a leading zero (except "0" itself).
    bool Decimal(std::size_t maxDigits, std::uint32_t& value) {
        return Digits(10, 1, maxDigits, value) && (digits_ == 1 || text_[start_] != '0');
    }
    // Upper-case hexadecimal with minDigits..maxDigits digits; with
    // minDigits 1 a leading zero is refused, as printf's %X never writes one.
    bool Hex(std::size_t minDigits, std::size_t maxDigits, std::uint32_t& value) {
        if (!Digits(16, minDigits, maxDigits, value)) return false;
        return minDigits > 1 || digits_ == 1 || text_[start_] != '0';
    }
    bool AtEnd() const { return at_ == text_.size(); }

private:
    bool Digits(unsigned base, std::size_t minDigits, std::size_t maxDigits, std::uint32_t& value) {
        start_ = at_;
        value = 0;
        while (at_ < text_.size() && at_ - start_ < maxDigits) {
            const char c = text_[at_];
            unsigned d = 0;
            if (c >= '0' && c <= '9') {
                d = static_cast<unsigned>(c - '0');
            } else if (base == 16 && c >= 'A' && c <= 'F') {
                d = static_cast<unsigned>(c - 'A' + 10);
            } else {
                break;
            }
            value = value * base + d;
            ++at_;
        }
        digits_ = at_ - start_;
        return digits_ >= minDigits;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t start_ = 0;
    std::size_t digits_ = 0;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
inline bool IsValidUtf8(std::string_view s) {
    for (std::size_t k = 0; k < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[k]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        std::uint32_t min = 0;
        if (b0 < 0x80) {
            ++k;
            continue;
        } else if ((b0 & 0xE0) == 0xC0) {
            extra = 1, cp = b0 & 0x1Fu, min = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            extra = 2, cp = b0 & 0x0Fu, min = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            extra = 3, cp = b0 & 0x07u, min = 0x10000;
        } else {
            return false;
        }
        if (s.size() - k <= extra) return false;
        for (std::size_t e = 1; e <= extra; ++e) {
            const auto b = static_cast<unsigned char>(s[k + e]);
            if ((b & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (b & 0x3Fu);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        k += 1 + extra;
    }
    return true;
}

}  // namespace brennix::fuzz
