/*
 * Reads the whole text as an unsigned number from low to high, with base 0 choosing hexadecimal
 * after "0x" and decimal otherwise.
 */
#include "brennix/cli/ParseUnsigned.h"

#include <charconv>

namespace brennix {

std::optional<std::uint64_t> ParseUnsigned(std::string_view text, int base, std::uint64_t low,
                                           std::uint64_t high) {
    const bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (base == 0) base = prefixed ? 16 : 10;
    // from_chars takes no "0x" itself; a bare "0x" stays and fails at its 'x'.
    if (base == 16 && prefixed) text.remove_prefix(2);
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (ec != std::errc() || ptr != end || value < low || value > high) return std::nullopt;
    return value;
}

}  // namespace brennix
