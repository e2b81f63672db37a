#include "brennix/text/NatCompare.h"

#include "brennix/text/Cp1252.h"

namespace brennix {
namespace {

// Character at a 1-based position; NUL outside the string ends every text.
unsigned char CharAt(std::string_view s, std::size_t pos) {
    return pos >= 1 && pos <= s.size() ? static_cast<unsigned char>(s[pos - 1]) : 0;
}

bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsSpace(unsigned char c) { return c >= 1 && c <= 32; }

// Digit runs starting at positions i and j: the shorter run sorts first.
int CompareMagnitude(std::string_view a, std::size_t i, std::string_view b, std::size_t j) {
    for (;; ++i, ++j) {
        const bool da = IsDigit(CharAt(a, i));
        const bool db = IsDigit(CharAt(b, j));
        if (!da && !db) return 0;
        if (!da) return -1;
        if (!db) return +1;
    }
}

// Runs with a leading zero compare digit by digit from the left, like fractions.
int CompareFraction(std::string_view a, std::size_t i, std::string_view b, std::size_t j) {
    for (;; ++i, ++j) {
        const unsigned char ca = CharAt(a, i);
        const unsigned char cb = CharAt(b, j);
        const bool da = IsDigit(ca);
        const bool db = IsDigit(cb);
        if (!da && !db) return 0;
        if (!da) return -1;
        if (!db) return +1;
        if (ca < cb) return -1;
        if (ca > cb) return +1;
    }
}

}  // namespace

int NatCompare(std::string_view a, std::string_view b, bool caseSensitive) {
    std::size_t i = 0;
    std::size_t j = 0;
    for (;;) {
        ++i;
        ++j;
        unsigned char ca = CharAt(a, i);
        unsigned char cb = CharAt(b, j);
        while (IsSpace(ca)) ca = CharAt(a, ++i);
        while (IsSpace(cb)) cb = CharAt(b, ++j);

        if (IsDigit(ca) && IsDigit(cb)) {
            const int r = (ca == '0' || cb == '0') ? CompareFraction(a, i, b, j)
                                                   : CompareMagnitude(a, i, b, j);
            if (r != 0) return r;
        }
        if (ca == 0 && cb == 0) return 0;
        if (!caseSensitive) {
            ca = Cp1252Upper(ca);
            cb = Cp1252Upper(cb);
        }
        if (ca < cb) return -1;
        if (ca > cb) return +1;
    }
}

}  // namespace brennix
