#pragma once
// A program's options as one table, a row per option, and the one parser that
// reads it: the command line, a settings file's lines and --help all go by
// the rows, and tests hold the bash completion against them.
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brennix/cli/CliTexts.h"

namespace brennix {

// What a row says of its option besides its name, or'ed together.
enum OptionTrait : unsigned {
    kRepeatable = 1U << 0,  // each value given is taken; otherwise one value only
    kInConfig = 1U << 1,    // a settings file may set it too
    kPath = 1U << 2,        // the value names a file, a folder or a port
};

template <class Settings>
struct OptionRow {
    const char* name;   // the long name, without its dashes
    char letter;        // the one-letter name after a single dash, or 0
    const char* value;  // the value as --help shows it ("<FILE>"); nullptr for a flag
    unsigned traits;
    const char* help;  // its --help lines, '\n' apart; nullptr leaves it out of --help
    // What it sets. A flag's value is empty. False, with why in `problem`, for
    // a value it cannot take.
    bool (*set)(Settings& into, std::string_view value, std::string* problem);

    bool TakesValue() const { return value != nullptr; }
    bool Has(OptionTrait trait) const { return (traits & trait) != 0; }
};

// What the commonest rows set: a member that keeps the value as given, and
// a flag's member.
template <auto Member, class Settings>
bool SetValue(Settings& into, std::string_view value, std::string*) {
    into.*Member = value;
    return true;
}
template <auto Member, class Settings>
bool SetFlag(Settings& into, std::string_view, std::string*) {
    into.*Member = true;
    return true;
}

// How a program reads its command line where programs differ. The texts fill
// "{1}" with the option's name without its dashes, or with the argument.
struct OptionRules {
    const char* unknownOption = Text(CliText::kUnknownOption);
    const char* takesNoValue = Text(CliText::kTakesNoValue);
    const char* needsValue = Text(CliText::kNeedsValue);
    // An empty value is refused with this; nullptr leaves it to the row.
    const char* emptyValue = Text(CliText::kEmptyValue);
    // An empty path is refused with this; nullptr: as any other empty value.
    const char* emptyPath = nullptr;
    // A second, different value of an option that takes one; nullptr lets
    // the last one count.
    const char* givenTwice = Text(CliText::kGivenTwice);
    // An argument that is no option is refused with this at once; nullptr
    // hands it back to the program.
    const char* unexpectedArgument = nullptr;
    // A path that begins with two dashes is taken for a value forgotten
    // ("--log --json") and refused with this ({2} the value, {3} `hereName`
    // before it names such a file); nullptr takes it as a name.
    const char* looksLikeOption = nullptr;
    const char* hereName = "";
    // "-hv" stands for the letters -h and -v, and "-x" for a letter that no
    // row has is an unknown option (Qt's way); otherwise an argument with one
    // dash is no option unless it is a row's letter.
    bool letterGroups = false;
    // Arguments that are none of the table's options are handed back as they
    // are, values and all: the window's Qt takes its own.
    bool leaveOthers = false;
};

namespace option_detail {

bool Refuse(std::string* problem, std::string text);
// "--name=value" as its name and value; `arg` without its dashes.
struct Spelled {
    std::string_view name;
    std::optional<std::string_view> value;
};
Spelled Spell(std::string_view arg);

}  // namespace option_detail

// Reads options into `Settings` by its table. One parser reads one source
// (the command line, or a settings file): an option that takes one value may
// be given again in it only with the same value, and a later source's value
// replaces an earlier one's.
template <class Settings>
class OptionParser {
public:
    using Row = OptionRow<Settings>;

    OptionParser(std::span<const Row> table, const OptionRules& rules)
        : table_(table), rules_(rules) {}

    const Row* Find(std::string_view name) const {
        const auto row = std::find_if(table_.begin(), table_.end(),
                                      [&](const Row& r) { return name == r.name; });
        return row == table_.end() ? nullptr : &*row;
    }

    // One option with its value (empty for a flag), as an argument or a
    // settings file's line gives it.
    bool Take(const Row& row, std::string_view value, Settings& into, std::string* problem) {
        if (row.TakesValue()) {
            const char* empty =
                row.Has(kPath) && rules_.emptyPath ? rules_.emptyPath : rules_.emptyValue;
            if (value.empty() && empty) {
                return option_detail::Refuse(problem, Fill(empty, {row.name}));
            }
            if (row.Has(kPath) && rules_.looksLikeOption && value.starts_with("--")) {
                return option_detail::Refuse(
                    problem, Fill(rules_.looksLikeOption, {row.name, value, rules_.hereName}));
            }
            if (!row.Has(kRepeatable) && rules_.givenTwice && !Once(row, value)) {
                return option_detail::Refuse(problem, Fill(rules_.givenTwice, {row.name}));
            }
        }
        return row.set(into, value, problem);
    }

    // The arguments after the program's name. Returns those that are no
    // option, in their order (all after a "--"), or nothing when one cannot
    // be taken, with why in `problem`.
    template <class Args>
    std::optional<std::vector<std::string>> Parse(const Args& args, Settings& into,
                                                  std::string* problem) {
        std::vector<std::string> others;
        for (std::size_t k = 0; k < std::size(args); ++k) {
            const std::string_view arg = args[k];
            if (rules_.leaveOthers) {
                const Row* row = Exactly(arg);
                if (row && !row->TakesValue()) {
                    if (!Take(*row, {}, into, problem)) return std::nullopt;
                } else {
                    others.emplace_back(arg);
                }
                continue;
            }
            if (arg == "--") {
                for (++k; k < std::size(args); ++k) {
                    if (!Other(args[k], others, problem)) return std::nullopt;
                }
                break;
            }
            if (rules_.letterGroups && arg.size() > 1 && arg[0] == '-' && arg[1] != '-') {
                if (!Letters(arg.substr(1), into, problem)) return std::nullopt;
                continue;
            }
            const Row* byLetter = Letter(arg);
            if (!byLetter && !arg.starts_with("--")) {
                if (!Other(arg, others, problem)) return std::nullopt;
                continue;
            }
            const option_detail::Spelled spelled =
                byLetter ? option_detail::Spelled{byLetter->name, std::nullopt}
                         : option_detail::Spell(arg.substr(2));
            const Row* row = byLetter ? byLetter : Find(spelled.name);
            if (!row) return Fail(problem, rules_.unknownOption, spelled.name);
            std::string_view value;
            if (!row->TakesValue()) {
                if (spelled.value) return Fail(problem, rules_.takesNoValue, spelled.name);
            } else if (spelled.value) {
                value = *spelled.value;
            } else if (k + 1 < std::size(args)) {
                value = args[++k];
            } else {
                return Fail(problem, rules_.needsValue, spelled.name);
            }
            if (!Take(*row, value, into, problem)) return std::nullopt;
        }
        return others;
    }

private:
    // The row that `arg` names exactly, as "--name" or "-l".
    const Row* Exactly(std::string_view arg) const {
        if (const Row* row = Letter(arg)) return row;
        return arg.starts_with("--") ? Find(arg.substr(2)) : nullptr;
    }
    const Row* Letter(std::string_view arg) const {
        return arg.size() == 2 && arg[0] == '-' && arg[1] != '-' ? LetterRow(arg[1]) : nullptr;
    }
    const Row* LetterRow(char letter) const {
        const auto row = std::find_if(table_.begin(), table_.end(),
                                      [&](const Row& r) { return r.letter == letter; });
        return row == table_.end() ? nullptr : &*row;
    }
    // Flags by their letters, one after another.
    bool Letters(std::string_view letters, Settings& into, std::string* problem) {
        for (std::size_t k = 0; k < letters.size(); ++k) {
            const Row* row = LetterRow(letters[k]);
            if (!row) {
                return option_detail::Refuse(problem,
                                             Fill(rules_.unknownOption, {letters.substr(k, 1)}));
            }
            if (row->TakesValue()) {
                return option_detail::Refuse(problem, Fill(rules_.needsValue, {row->name}));
            }
            if (!Take(*row, {}, into, problem)) return false;
        }
        return true;
    }
    bool Other(std::string_view arg, std::vector<std::string>& others, std::string* problem) const {
        if (rules_.unexpectedArgument) {
            return option_detail::Refuse(problem, Fill(rules_.unexpectedArgument, {arg}));
        }
        others.emplace_back(arg);
        return true;
    }
    static std::nullopt_t Fail(std::string* problem, const char* text, std::string_view name) {
        option_detail::Refuse(problem, Fill(text, {name}));
        return std::nullopt;
    }
    // False when `row` was given before in this source with another value.
    bool Once(const Row& row, std::string_view value) {
        for (const auto& [name, earlier] : given_) {
            if (name == row.name) return earlier == value;
        }
        given_.emplace_back(row.name, value);
        return true;
    }

    std::span<const Row> table_;
    OptionRules rules_;
    std::vector<std::pair<std::string_view, std::string>> given_;
};

// How --help lays the options out: their names in a column `width` wide (0:
// as wide as the longest and one more), the description one blank after it,
// or on the next line where the names are wider; with `wrap`, descriptions
// are broken at blanks into lines at most that many columns wide.
struct HelpLayout {
    std::size_t width = 0;
    bool letters = true;  // "-h, --help", or "--help" alone
    std::size_t wrap = 0;
};

// Where a layout of a set width puts the descriptions.
constexpr std::size_t HelpIndent(const HelpLayout& layout) { return 2 + layout.width + 1; }

// One line of names and what they stand for, '\n' between its lines.
struct HelpEntry {
    std::string names;
    std::string text;
};

// The entries laid out, a line each and more; `width` as the layout's, 0
// worked out from the entries.
std::string HelpColumns(std::span<const HelpEntry> entries, const HelpLayout& layout);
// The column width that a layout of width 0 gives these entries.
std::size_t HelpWidth(std::span<const HelpEntry> entries);

// The rows --help shows, their descriptions with the blanks filled.
template <class Settings>
std::vector<HelpEntry> HelpEntries(std::span<const OptionRow<Settings>> table,
                                   const HelpLayout& layout,
                                   std::initializer_list<std::string_view> blanks = {}) {
    std::vector<HelpEntry> entries;
    for (const OptionRow<Settings>& row : table) {
        if (!row.help) continue;
        std::string names;
        if (layout.letters && row.letter) names = {'-', row.letter, ',', ' '};
        names.append("--").append(row.name);
        if (row.value) names.append(" ").append(row.value);
        entries.push_back({std::move(names), Fill(row.help, blanks)});
    }
    return entries;
}

template <class Settings>
std::string OptionsHelp(std::span<const OptionRow<Settings>> table, const HelpLayout& layout,
                        std::initializer_list<std::string_view> blanks = {}) {
    return HelpColumns(HelpEntries(table, layout, blanks), layout);
}

// A row without what it sets, for reading a program's table from outside it:
// the completions are checked against these.
struct OptionFacts {
    std::string name;
    char letter = 0;
    bool takesValue = false;
    unsigned traits = 0;
    bool shown = false;  // in --help
};

template <class Settings>
std::vector<OptionFacts> FactsOf(std::span<const OptionRow<Settings>> table) {
    std::vector<OptionFacts> facts;
    for (const OptionRow<Settings>& row : table) {
        facts.push_back({row.name, row.letter, row.TakesValue(), row.traits, row.help != nullptr});
    }
    return facts;
}

}  // namespace brennix
