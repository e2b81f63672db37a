#pragma once
// The one way the programs read an unsigned number from a text they are given.
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace brennix {

// The whole of `text` as a number from `low` to `high`. Base 16 reads hex
// with an optional 0x; base 10 decimal; base 0 hex after 0x and decimal
// otherwise. Nothing for an empty text, a sign, a blank or any other
// character, or a value out of the range.
std::optional<std::uint64_t> ParseUnsigned(
    std::string_view text, int base = 10, std::uint64_t low = 0,
    std::uint64_t high = std::numeric_limits<std::uint64_t>::max());

}  // namespace brennix
