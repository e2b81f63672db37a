// NatCompare and SortNaturally on arbitrary byte strings.
//
// Input: a flag byte (bit 0: case-sensitive), a split byte, then the text.
// The text is cut at the split position into a and b for the pairwise
// checks, and at every ',' into the list that is sorted.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "brennix/text/NatCompare.h"

namespace {

constexpr std::size_t kMaxItems = 12;

void CheckPair(std::string_view a, std::string_view b, bool caseSensitive) {
    const int ab = brennix::NatCompare(a, b, caseSensitive);
    const int ba = brennix::NatCompare(b, a, caseSensitive);
    FUZZ_CHECK(ab == -1 || ab == 0 || ab == 1);
    FUZZ_CHECK(ab == -ba);
    FUZZ_CHECK(brennix::NatCompare(a, a, caseSensitive) == 0);
    // Ignoring case can only make more texts equal, never fewer.
    if (caseSensitive && ab == 0) FUZZ_CHECK(brennix::NatCompare(a, b, false) == 0);
}

void CheckSort(std::string_view text) {
    std::vector<std::string> items;
    for (std::size_t from = 0; items.size() < kMaxItems;) {
        const std::size_t comma = text.find(',', from);
        items.emplace_back(
            text.substr(from, comma == std::string_view::npos ? comma : comma - from));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    const std::vector<std::string> input = items;
    brennix::SortNaturally(items);

    auto sortedInput = input;
    auto sortedOutput = items;
    std::sort(sortedInput.begin(), sortedInput.end());
    std::sort(sortedOutput.begin(), sortedOutput.end());
    FUZZ_CHECK(sortedInput == sortedOutput);

    // Neighbours are in order even where the order is not transitive.
    for (std::size_t k = 1; k < items.size(); ++k) {
        FUZZ_CHECK(brennix::NatCompare(items[k], items[k - 1], false) >= 0);
    }

    // Stable: of two texts that compare equal, the earlier one stays first.
    // Only texts that occur once can be told apart afterwards.
    auto once = [&](const std::string& s) {
        return std::count(input.begin(), input.end(), s) == 1;
    };
    auto position = [&](const std::string& s) {
        return std::find(items.begin(), items.end(), s) - items.begin();
    };
    for (std::size_t i = 0; i < input.size(); ++i) {
        for (std::size_t j = i + 1; j < input.size(); ++j) {
            if (once(input[i]) && once(input[j]) &&
                brennix::NatCompare(input[i], input[j], false) == 0) {
                FUZZ_CHECK(position(input[i]) < position(input[j]));
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const bool caseSensitive = data[0] & 1;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::size_t split = data[1] % (text.size() + 1);

    CheckPair(text.substr(0, split), text.substr(split), caseSensitive);
    CheckSort(text);
    return 0;
}
