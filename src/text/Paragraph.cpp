#include "brennix/text/Paragraph.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace brennix {
namespace {

// Characters, not bytes: a UTF-8 sequence counts once.
std::size_t Columns(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

struct Breaking {
    std::size_t longest = 0;
    std::vector<std::size_t> starts;  // the first word of each line
};

class Breaker {
public:
    Breaker(const std::vector<std::string>& words, std::size_t width) : width_(width) {
        for (const std::string& w : words) columns_.push_back(Columns(w));
    }

    // Words [from, to) on one line, or nothing when they do not fit.
    std::optional<std::size_t> Line(std::size_t from, std::size_t to) const {
        std::size_t length = to - from - 1;  // the spaces
        for (std::size_t k = from; k < to; ++k) length += columns_[k];
        if (length > width_ && to - from > 1) return std::nullopt;
        return length;
    }

    // The words in exactly `lines` lines with the longest line as short as
    // can be; with `lastAlone` false, at least two words on the last line.
    std::optional<Breaking> Best(std::size_t lines, bool lastAlone) const {
        const std::size_t n = columns_.size();
        constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
        // longest[k][i]: the words [0, i) in k lines; from[k][i]: where the k-th begins.
        std::vector<std::vector<std::size_t>> longest(lines + 1,
                                                      std::vector<std::size_t>(n + 1, kNone));
        std::vector<std::vector<std::size_t>> from(lines + 1, std::vector<std::size_t>(n + 1, 0));
        longest[0][0] = 0;
        for (std::size_t k = 1; k <= lines; ++k) {
            for (std::size_t i = k; i <= n; ++i) {
                for (std::size_t j = k - 1; j < i; ++j) {
                    if (longest[k - 1][j] == kNone) continue;
                    if (k == lines && i == n && !lastAlone && n >= 2 && i - j < 2) continue;
                    const auto line = Line(j, i);
                    if (!line) continue;
                    const std::size_t worst = std::max(longest[k - 1][j], *line);
                    // On a tie the later break: the longer lines first.
                    if (worst <= longest[k][i]) {
                        longest[k][i] = worst;
                        from[k][i] = j;
                    }
                }
            }
        }
        if (longest[lines][n] == kNone) return std::nullopt;
        Breaking b{longest[lines][n], std::vector<std::size_t>(lines)};
        for (std::size_t k = lines, i = n; k > 0; --k) {
            b.starts[k - 1] = from[k][i];
            i = from[k][i];
        }
        return b;
    }

    // How many lines the words take when each line takes all it can.
    std::size_t Fewest() const {
        std::size_t lines = 0;
        for (std::size_t start = 0; start < columns_.size(); ++lines) {
            std::size_t end = start + 1;
            while (end < columns_.size() && Line(start, end + 1)) ++end;
            start = end;
        }
        return lines;
    }

private:
    std::size_t width_;
    std::vector<std::size_t> columns_;
};

}  // namespace

std::vector<std::string> BalancedLines(std::string_view paragraph, std::size_t width) {
    std::vector<std::string> words;
    for (std::size_t at = 0; at < paragraph.size();) {
        const std::size_t end = std::min(paragraph.find(' ', at), paragraph.size());
        if (end > at) words.emplace_back(paragraph.substr(at, end - at));
        at = end + 1;
    }
    if (words.empty()) return {};
    const Breaker breaker(words, width);
    const std::size_t fewest = breaker.Fewest();
    // A last word alone stays so only where the last two words do not fit
    // on one line; no more lines would help that.
    std::optional<Breaking> best = breaker.Best(fewest, false);
    if (!best) best = breaker.Best(fewest, true);
    if (!best) return words;  // cannot be: the fewest lines are a breaking

    std::vector<std::string> lines;
    for (std::size_t k = 0; k < best->starts.size(); ++k) {
        const std::size_t end = k + 1 < best->starts.size() ? best->starts[k + 1] : words.size();
        std::string line;
        for (std::size_t w = best->starts[k]; w < end; ++w)
            line += (line.empty() ? "" : " ") + words[w];
        lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace brennix
