/*
 * Fills the numbered blanks of a message pattern in one pass from left to right, so braces inside
 * an inserted argument are never taken for blanks.
 */
#include "brennix/text/Catalogue.h"

namespace brennix {

std::string Fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    out.reserve(pattern.size());
    for (std::size_t k = 0; k < pattern.size(); ++k) {
        if (pattern[k] == '{' && k + 2 < pattern.size() && pattern[k + 2] == '}' &&
            pattern[k + 1] >= '1' && pattern[k + 1] <= '9') {
            // A blank without an argument stays as written: "{1} of {3}" with two arguments keeps
            // its "{3}".
            const auto n = static_cast<std::size_t>(pattern[k + 1] - '1');
            if (n < args.size()) {
                out += *(args.begin() + n);
                k += 2;
                continue;
            }
        }
        out += pattern[k];
    }
    return out;
}

}  // namespace brennix
