// The bash completions against the option tables they complete: every option
// that --help shows is offered and no other, the value of an option is never
// completed as another option, and a path's value completes as a file name.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "brennix/flash/Options.h"
#include "brennix/pack/Options.h"
#include "brennix/sim/Options.h"

namespace brennix {
namespace {

std::string Completion(const char* program) {
    std::ifstream in(std::string(BRENNIX_SOURCE_DIR) + "/packaging/linux/completions/" + program);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::set<std::string> Words(const std::string& text) {
    std::set<std::string> words;
    std::istringstream in(text);
    for (std::string w; in >> w;) words.insert(w);
    return words;
}

// The branches of `case $prev` by the options they name ("--log | --dump)"),
// each with what it does up to its ";;".
std::map<std::string, std::string> ValueBranches(const std::string& text) {
    static const std::regex head(R"(^\s*(--[a-z0-9-]+(\s*\|\s*--[a-z0-9-]+)*)\)\s*$)");
    static const std::regex name(R"(--[a-z0-9-]+)");
    std::map<std::string, std::string> branches;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (!std::regex_match(line, m, head)) continue;
        std::string body;
        for (std::string more; std::getline(in, more) && more.find(";;") == std::string::npos;) {
            body += more + "\n";
        }
        const std::string names = m[1];
        for (auto it = std::sregex_iterator(names.begin(), names.end(), name);
             it != std::sregex_iterator(); ++it) {
            branches[it->str()] = body;
        }
    }
    return branches;
}

// The words of the first `options="..."` after `from` (which may span lines).
std::set<std::string> OfferedAfter(const std::string& text, const std::string& from) {
    const std::size_t at = text.find(from);
    if (at == std::string::npos) return {};
    const std::size_t open = text.find("options=\"", at);
    if (open == std::string::npos) return {};
    const std::size_t start = open + 9;
    return Words(text.substr(start, text.find('"', start) - start));
}

bool CompletesFiles(const std::string& body) {
    return body.find("_filedir") != std::string::npos ||
           body.find("compgen -f") != std::string::npos;
}

// `offered` against the table, and each value's branch in `branches`.
void ExpectMatches(const std::vector<OptionFacts>& table, const std::set<std::string>& offered,
                   const std::map<std::string, std::string>& branches) {
    std::set<std::string> shown;
    for (const OptionFacts& f : table) {
        const std::string option = "--" + f.name;
        if (f.shown) shown.insert(option);
        const auto branch = branches.find(option);
        if (!f.takesValue) {
            EXPECT_TRUE(branch == branches.end()) << option << " takes no value";
            continue;
        }
        ASSERT_TRUE(branch != branches.end())
            << option << "'s value would be completed as an option";
        EXPECT_EQ(CompletesFiles(branch->second), (f.traits & kPath) != 0)
            << option << (f.traits & kPath ? " names a file" : " names no file") << ":\n"
            << branch->second;
    }
    EXPECT_EQ(offered, shown);
}

TEST(Completion, TheFlasherOffersItsTable) {
    const std::string text = Completion("brennix-flash");
    ASSERT_FALSE(text.empty());
    ExpectMatches(flash::FlashOptionFacts(), OfferedAfter(text, "$split && return"),
                  ValueBranches(text));
}

TEST(Completion, TheSimulatorOffersItsTable) {
    const std::string text = Completion("brennix-sim");
    ASSERT_FALSE(text.empty());
    ExpectMatches(sim::SimOptionFacts(), OfferedAfter(text, "$split && return"),
                  ValueBranches(text));
}

TEST(Completion, ThePackerOffersItsCommandsAndEachCommandsTable) {
    const std::string text = Completion("brennix-pack");
    ASSERT_FALSE(text.empty());
    // The first word: a command, or the program's own options.
    const std::size_t first = text.find("compgen -W \"", text.find("\"$cword\" -eq 1"));
    ASSERT_NE(first, std::string::npos);
    const std::size_t start = first + 12;
    std::set<std::string> expected;
    for (const pack::CommandInfo& c : pack::Commands()) expected.insert(c.name);
    for (const OptionFacts& f : pack::MainOptionFacts()) expected.insert("--" + f.name);
    EXPECT_EQ(Words(text.substr(start, text.find('"', start) - start)), expected);

    const std::map<std::string, std::string> branches = ValueBranches(text);
    for (const pack::CommandInfo& c : pack::Commands()) {
        SCOPED_TRACE(c.name);
        const std::vector<OptionFacts> table = pack::CommandOptionFacts(c.command);
        // The branches serve every command: only this command's options count.
        std::map<std::string, std::string> own;
        for (const OptionFacts& f : table) {
            if (branches.count("--" + f.name)) own["--" + f.name] = branches.at("--" + f.name);
        }
        ExpectMatches(table, OfferedAfter(text, std::string(c.name) + ")"), own);
    }
}

}  // namespace
}  // namespace brennix
