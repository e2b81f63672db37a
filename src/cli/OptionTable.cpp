#include "brennix/cli/OptionTable.h"

namespace brennix {
namespace option_detail {

bool Refuse(std::string* problem, std::string text) {
    if (problem) *problem = std::move(text);
    return false;
}

Spelled Spell(std::string_view arg) {
    const std::size_t eq = arg.find('=');
    if (eq == std::string_view::npos) return {arg, std::nullopt};
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

}  // namespace option_detail

namespace {

// `line` broken at blanks into pieces of at most `room` characters; a word
// longer than that stands alone.
std::vector<std::string_view> Wrapped(std::string_view line, std::size_t room) {
    std::vector<std::string_view> pieces;
    while (line.size() > room) {
        std::size_t cut = line.rfind(' ', room);
        if (cut == std::string_view::npos || cut == 0) cut = line.find(' ', room);
        if (cut == std::string_view::npos) break;
        pieces.push_back(line.substr(0, cut));
        line.remove_prefix(cut + 1);
    }
    pieces.push_back(line);
    return pieces;
}

}  // namespace

std::size_t HelpWidth(std::span<const HelpEntry> entries) {
    std::size_t widest = 0;
    for (const HelpEntry& e : entries) widest = std::max(widest, e.names.size());
    return widest + 1;
}

std::string HelpColumns(std::span<const HelpEntry> entries, const HelpLayout& layout) {
    HelpLayout fitted = layout;
    if (fitted.width == 0) fitted.width = HelpWidth(entries);
    const std::size_t width = fitted.width;
    const std::string indent(HelpIndent(fitted), ' ');
    std::string out;
    for (const HelpEntry& e : entries) {
        std::string line = "  " + e.names;
        if (e.names.size() > width) {
            out += line + "\n";
            line = indent;
        } else {
            line.resize(indent.size(), ' ');
        }
        std::string_view text = e.text;
        for (bool first = true; first || !text.empty(); first = false) {
            const std::size_t end = std::min(text.find('\n'), text.size());
            const std::size_t room = layout.wrap > indent.size() ? layout.wrap - indent.size() : 0;
            for (const std::string_view piece :
                 room ? Wrapped(text.substr(0, end), room)
                      : std::vector<std::string_view>{text.substr(0, end)}) {
                if (line.empty()) line = indent;
                out += line + std::string(piece) + "\n";
                line.clear();
            }
            text.remove_prefix(std::min(end + 1, text.size()));
        }
    }
    return out;
}

}  // namespace brennix
