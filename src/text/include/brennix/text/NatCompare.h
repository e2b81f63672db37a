#pragma once
// Natural order of 8-bit (Windows-1252) texts: digit runs compare by value,
// so COM2 sorts before COM10.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brennix {

// -1, 0 or +1; -1 when a sorts before b.
int NatCompare(std::string_view a, std::string_view b, bool caseSensitive);

// Sorts case-insensitively by NatCompare of each item's name (a member, or
// a function of the item). Stable, and
// safe for any comparison outcome (the order is not guaranteed to be
// transitive for every input).
template <typename Item, typename Name>
void SortNaturally(std::vector<Item>& items, Name name) {
    // Insertion sort: port lists are short, and unlike std::sort it never
    // walks past the ends whatever the comparison answers.
    for (std::size_t k = 1; k < items.size(); ++k) {
        std::size_t m = k;
        while (m > 0 && NatCompare(std::invoke(name, items[m]), std::invoke(name, items[m - 1]),
                                   false) < 0) {
            std::swap(items[m], items[m - 1]);
            --m;
        }
    }
}
inline void SortNaturally(std::vector<std::string>& items) {
    SortNaturally(items, [](const std::string& item) -> std::string_view { return item; });
}

}  // namespace brennix
