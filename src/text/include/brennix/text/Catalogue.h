#pragma once
// What a person reads lives in one catalogue per layer: an enum of keys and
// one table of rows, each text defined once. Changing a message is editing
// its row; a text with blanks to fill says "{1}", "{2}" … where they go.
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>

namespace brennix {

template <typename Key>
struct TextRow {
    Key key;
    const char* text;
};

// True when the table has one row per key before Key::kCount, in the keys' order,
// so that a key finds its row by its number; `key` is the rows' key member.
template <typename Row, typename Key, std::size_t N>
constexpr bool RowsInOrder(const Row (&rows)[N], Key Row::*key) {
    if (N != static_cast<std::size_t>(Key::kCount)) return false;
    for (std::size_t k = 0; k < N; ++k) {
        if (rows[k].*key != static_cast<Key>(k)) return false;
    }
    return true;
}
template <typename Key, std::size_t N>
constexpr bool RowsInOrder(const TextRow<Key> (&rows)[N]) {
    return RowsInOrder(rows, &TextRow<Key>::key);
}

// `pattern` with "{1}" … "{9}" replaced by the arguments in order.
std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> args);

}  // namespace brennix
