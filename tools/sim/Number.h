#pragma once
// Unsigned numbers in command-line and fault texts.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

namespace brennix::sim {

// Base 16 reads hex with an optional 0x; base 10 reads decimal; base 0 reads
// hex after 0x and decimal otherwise. Nothing for an empty text, a sign, any
// other character, or a value above UINT64_MAX.
inline std::optional<std::uint64_t> ParseUnsigned(std::string_view text, int base) {
    const bool prefixed = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (base == 0) base = prefixed ? 16 : 10;
    if (base == 16 && prefixed) text.remove_prefix(2);
    if (text.empty() || text[0] == '+' || text[0] == '-') return std::nullopt;
    std::uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, base);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

}  // namespace brennix::sim
