#pragma once
// Natural order of 8-bit (Windows-1252) texts: digit runs compare by value,
// so COM2 sorts before COM10.
#include <string>
#include <string_view>
#include <vector>

namespace brennix {

// -1, 0 or +1; -1 when a sorts before b.
int NatCompare(std::string_view a, std::string_view b, bool caseSensitive);

// Sorts case-insensitively by NatCompare. Stable, and safe for any comparison
// outcome (the order is not guaranteed to be transitive for every input).
void SortNaturally(std::vector<std::string>& items);

}  // namespace brennix
