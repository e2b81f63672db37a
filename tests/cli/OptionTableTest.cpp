// The one option parser, its help layout and its number reader, apart from
// any program's table.
#include <gtest/gtest.h>

#include "brennix/cli/OptionTable.h"
#include "brennix/cli/ParseUnsigned.h"

namespace brennix {
namespace {

struct Given {
    std::string file;
    std::vector<std::string> tags;
    int quiet = 0;
};

bool SetFile(Given& g, std::string_view v, std::string*) {
    g.file = v;
    return true;
}
bool AddTag(Given& g, std::string_view v, std::string* problem) {
    if (v == "bad") {
        *problem = "no bad tags";
        return false;
    }
    g.tags.emplace_back(v);
    return true;
}
bool Quiet(Given& g, std::string_view, std::string*) {
    ++g.quiet;
    return true;
}

// The three kinds of row: a path with no letter (0), a value that may come again, and a flag,
// which has no value name (nullptr) and so refuses --quiet=yes.
constexpr OptionRow<Given> kRows[] = {
    {"file", 0, "<FILE>", kPath, "the file", SetFile},
    {"tag", 't', "<TAG>", kRepeatable, "a tag", AddTag},
    {"quiet", 'q', nullptr, 0, "say less", Quiet},
};

// What was taken, in one line, or the problem.
std::string Read(std::vector<std::string> args, const OptionRules& rules = {}) {
    Given g;
    std::string problem;
    const auto others = OptionParser<Given>(kRows, rules).Parse(args, g, &problem);
    if (!others) return "refused: " + problem;
    // A comma follows each item, so one empty tag reads "tags=," and no tag at all reads "tags=".
    std::string said = "file=" + g.file + " tags=";
    for (const std::string& t : g.tags) said += t + ",";
    said += " quiet=" + std::to_string(g.quiet) + " others=";
    for (const std::string& o : *others) said += o + ",";
    return said;
}

TEST(OptionParser, TakesWhatTheRowsSayAndRefusesTheRestByName) {
    // In looksLikeOption {1} becomes the option's name, {2} its value and {3} hereName: --file
    // with the value --tag gives "--file got --tag: say ./--tag".
    const OptionRules strict{.unexpectedArgument = "unexpected '{1}'",
                             .looksLikeOption = "--{1} got {2}: say {3}{2}",
                             .hereName = "./"};
    // A null message switches its check off, so an empty value and a second, different one are
    // both taken, and the last one wins.
    const OptionRules lax{.emptyValue = nullptr, .givenTwice = nullptr};
    // Null `rules` means the defaults. A value is the text after '=' or the whole next argument,
    // even one with dashes: --tag=--y gives the tag "--y". Under the strict rules --file, the row
    // marked kPath, refuses --tag as its value, while --tag --tag p takes "--tag" as a tag and
    // then stumbles on p.
    const struct {
        std::vector<std::string> args;
        const OptionRules* rules;
        const char* said;
    } cases[] = {
        {{"--file=a", "--tag", "x", "-q", "--tag=--y", "p", "-q"},
         nullptr,
         "file=a tags=x,--y, quiet=2 others=p,"},
        {{"--file", "a", "--file", "a"}, nullptr, "file=a tags= quiet=0 others="},
        {{"-q", "--", "--file", "-q"}, nullptr, "file= tags= quiet=1 others=--file,-q,"},
        // A single dash is no option unless it is a letter that a row has.
        {{"-x", "-", "-qq"}, nullptr, "file= tags= quiet=0 others=-x,-,-qq,"},
        {{"--frob=1"}, nullptr, "refused: unknown option '--frob'"},
        {{"--quiet=yes"}, nullptr, "refused: --quiet takes no value"},
        {{"--tag"}, nullptr, "refused: --tag needs a value"},
        {{"-t"}, nullptr, "refused: --tag needs a value"},
        {{"--file="}, nullptr, "refused: --file needs a value; it was given empty"},
        {{"--file", "a", "--file", "b"},
         nullptr,
         "refused: --file was given twice with different values"},
        {{"--tag", "bad"}, nullptr, "refused: no bad tags"},
        {{"--file", "a", "--file", "b", "--file="}, &lax, "file= tags= quiet=0 others="},
        {{"--file", "--tag"}, nullptr, "file=--tag tags= quiet=0 others="},
        {{"--file", "--tag"}, &strict, "refused: --file got --tag: say ./--tag"},
        {{"--tag", "--tag", "p"}, &strict, "refused: unexpected 'p'"},
        {{"-q", "--", "p"}, &strict, "refused: unexpected 'p'"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Read(c.args, c.rules ? *c.rules : OptionRules{}), c.said) << c.said;
    }
    // With emptyValue off, emptyPath still refuses an empty --file. The empty --tag goes on to
    // AddTag, which stores it.
    const OptionRules paths{.emptyValue = nullptr, .emptyPath = "--{1} names no file"};
    EXPECT_EQ(Read({"--file="}, paths), "refused: --file names no file");
    EXPECT_EQ(Read({"--tag="}, paths), "file= tags=, quiet=0 others=") << "left to its row";
}

TEST(OptionParser, ReadsLetterGroupsOrLeavesOthersAlone) {
    // With letter groups on, one dash starts a run of letters: -qq and -q count three. Without
    // them -qq is handed back whole, as in the test above.
    const OptionRules qt{.unknownOption = "Unknown option '{1}'.", .letterGroups = true};
    EXPECT_EQ(Read({"-qq", "-q"}, qt), "file= tags= quiet=3 others=");
    EXPECT_EQ(Read({"-qx"}, qt), "refused: Unknown option 'x'.");
    EXPECT_EQ(Read({"-file", "a"}, qt), "refused: Unknown option 'f'.")
        << "no long name after one dash";
    EXPECT_EQ(Read({"-qt"}, qt), "refused: --tag needs a value");
    // A bare dash is an argument, and "--" ends the options, so the -q after it is not counted.
    EXPECT_EQ(Read({"-", "--", "-q"}, qt), "file= tags= quiet=0 others=-,-q,");

    // Only flags spelled exactly are taken; everything else, values and "--" too, is handed back.
    const OptionRules others{.leaveOthers = true};
    // Two flags are counted, --quiet and the -q after "--", which here does not end the options.
    EXPECT_EQ(
        Read({"-style", "fusion", "--quiet", "--file", "a", "--quiet=1", "--", "-q", "5263340"},
             others),
        "file= tags= quiet=2 others=-style,fusion,--file,a,--quiet=1,--,5263340,");
}

TEST(OptionParser, TakesASettingsFileLineThroughTheSameRules) {
    // The parser remembers which rows have had a value for as long as it lives, hence one parser
    // per source. The values themselves are in `g`, which serves both parsers.
    OptionParser<Given> parser(kRows, OptionRules{});
    Given g;
    std::string problem;
    ASSERT_TRUE(parser.Find("file"));
    EXPECT_FALSE(parser.Find("fil"));
    EXPECT_TRUE(parser.Take(*parser.Find("file"), "a", g, &problem));
    EXPECT_FALSE(parser.Take(*parser.Find("file"), "b", g, &problem)) << "one source, one value";
    EXPECT_EQ(problem, "--file was given twice with different values");
    // A parser of its own for the next source: its value replaces the first one's.
    OptionParser<Given> next(kRows, OptionRules{});
    EXPECT_TRUE(next.Take(*next.Find("file"), "b", g, &problem));
    EXPECT_EQ(g.file, "b");
}

TEST(HelpColumns, PutsDescriptionsInAColumnAndWrapsThemAtBlanks) {
    const HelpEntry entries[] = {
        {"--a <X>", "first line\nsecond line"},
        {"--very-long-name <VALUE>", "on a line of its own"},
        {"-h, --help", "one two three four five six seven"},
    };
    // Descriptions start after two blanks, the width and one more: 2 + 12 + 1 = 15 columns. The 24
    // characters of --very-long-name <VALUE> do not fit in 12, so its description moves to the
    // next line.
    EXPECT_EQ(HelpColumns(entries, {.width = 12}),
              "  --a <X>      first line\n"
              "               second line\n"
              "  --very-long-name <VALUE>\n"
              "               on a line of its own\n"
              "  -h, --help   one two three four five six seven\n");
    // As wide as the longest names and one more; lines of 40 columns at most.
    EXPECT_EQ(HelpWidth(entries), 25u);
    const HelpEntry shorter[] = {entries[0], entries[2]};
    // The longest name left has 10 characters, so the width is 11 and the text starts after 2 + 11
    // + 1 = 14. "one two three four five" ends at column 37; with " six" it would be 41, over 40.
    EXPECT_EQ(HelpColumns(shorter, {.wrap = 40}),
              "  --a <X>     first line\n"
              "              second line\n"
              "  -h, --help  one two three four five\n"
              "              six seven\n");
}

TEST(HelpEntries, NameTheRowsTheTableShows) {
    const std::vector<HelpEntry> withLetters = HelpEntries<Given>(kRows, {});
    ASSERT_EQ(withLetters.size(), 3u);
    EXPECT_EQ(withLetters[0].names, "--file <FILE>");
    EXPECT_EQ(withLetters[1].names, "-t, --tag <TAG>");
    EXPECT_EQ(withLetters[2].names, "-q, --quiet");
    EXPECT_EQ(HelpEntries<Given>(kRows, {.letters = false})[2].names, "--quiet");
    // A row with a null description is left out of the help. {1} in a description is filled from
    // the third argument, here "shown".
    const OptionRow<Given> hidden[] = {{"secret", 0, nullptr, 0, nullptr, Quiet},
                                       {"open", 0, nullptr, 0, "is {1}", Quiet}};
    const std::vector<HelpEntry> shown = HelpEntries<Given>(hidden, {}, {"shown"});
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "is shown");
}

TEST(ParseUnsigned, ReadsTheWholeTextInItsBaseAndRange) {
    // `value` is what the text must give, or nullopt for a refusal. Base 10 reads 016 as 16, not
    // as octal; base 16 takes 0x or goes without; base 0 chooses by the prefix, so 0x8000 is
    // hexadecimal and 2048 decimal. 18446744073709551616 is 2^64, one past the largest 64-bit
    // value, and must be refused rather than wrap to 0.
    const struct {
        const char* text;
        int base;
        std::uint64_t low, high;
        std::optional<std::uint64_t> value;
    } cases[] = {
        {"0", 10, 0, 10, 0},
        {"016", 10, 1, 255, 16},
        {"255", 10, 1, 255, 255},
        {"256", 10, 1, 255, std::nullopt},
        {"0", 10, 1, 255, std::nullopt},
        {"", 10, 0, 10, std::nullopt},
        {"+1", 10, 0, 10, std::nullopt},
        {"-1", 10, 0, 10, std::nullopt},
        {" 1", 10, 0, 10, std::nullopt},
        {"1 ", 10, 0, 10, std::nullopt},
        {"1e3", 10, 0, 5000, std::nullopt},
        {"0x10", 10, 0, 100, std::nullopt},
        {"18446744073709551615", 10, 0, UINT64_MAX, UINT64_MAX},
        {"18446744073709551616", 10, 0, UINT64_MAX, std::nullopt},
        {"C4", 16, 0, 255, 0xC4},
        {"0xc4", 16, 0, 255, 0xC4},
        {"0x", 16, 0, 255, std::nullopt},
        {"0x-1", 16, 0, 255, std::nullopt},
        {"0x8000", 0, 1, 0x100000, 0x8000},
        {"2048", 0, 1, 0x100000, 2048},
        {"0x", 0, 0, 10, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseUnsigned(c.text, c.base, c.low, c.high), c.value)
            << "'" << c.text << "' base " << c.base;
    }
}

}  // namespace
}  // namespace brennix
