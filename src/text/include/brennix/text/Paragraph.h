#pragma once
// Breaking a paragraph of our own into lines, for a box that does not wrap.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace brennix {

// The words of `paragraph` (separated by spaces) in as few lines as fit in
// `width` characters, balanced: the longest line as short as those few lines
// allow, the longer lines first, and one word alone on the last line only
// where the last two do not fit on one. A word longer than `width` has a line
// of its own.
std::vector<std::string> BalancedLines(std::string_view paragraph, std::size_t width);

}  // namespace brennix
