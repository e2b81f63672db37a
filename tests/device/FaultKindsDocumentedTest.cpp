// The fault kinds as the bash completion, the manual page and the README list
// them, against the simulator's own table: a kind added there, or renamed, or
// given a value, shows up here until every list says so too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "brennix/sim/Fault.h"

namespace brennix::sim {
namespace {

namespace fs = std::filesystem;

// "status=" for a kind that takes a value, "noreply" for one that does not.
using Kinds = std::vector<std::string>;

Kinds FromTable() {
    Kinds kinds;
    for (const FaultKindInfo& kind : FaultKinds()) {
        kinds.push_back(std::string(kind.name) +
                        (std::holds_alternative<NoValue>(kind.value) ? "" : "="));
    }
    return kinds;
}

std::vector<std::string> ReadLines(const fs::path& path) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << "cannot read " << path;
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// local kinds="status= noreply ..."
Kinds FromCompletion(const std::vector<std::string>& lines) {
    static const std::regex list(R"re(^\s*local kinds="([^"]*)")re");
    Kinds kinds;
    for (const std::string& line : lines) {
        std::smatch m;
        if (!std::regex_search(line, m, list)) continue;
        std::istringstream words(m[1].str());
        for (std::string word; words >> word;) kinds.push_back(word);
    }
    return kinds;
}

// The list after "_KIND_ is one of:", an item "- *status=*_HEX_: ..." or
// "- *noreply*: ...", continued on lines indented further.
Kinds FromManPage(const std::vector<std::string>& lines) {
    static const std::regex item(R"(^\t- \*([a-z]+)(=?)\*)");
    Kinds kinds;
    auto line = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("_KIND_ is one of:") != std::string::npos;
    });
    if (line == lines.end()) return kinds;
    ++line;
    while (line != lines.end() && line->empty()) ++line;
    for (; line != lines.end() && (line->starts_with("\t- ") || line->starts_with("\t  "));
         ++line) {
        std::smatch m;
        if (std::regex_search(*line, m, item)) kinds.push_back(m[1].str() + m[2].str());
    }
    return kinds;
}

// The rows "| `status=HEX` | ..." of the table under "## Faults".
Kinds FromReadme(const std::vector<std::string>& lines) {
    static const std::regex row(R"(^\| `([a-z]+)(=?)[A-Z]*` \|)");
    Kinds kinds;
    bool inFaults = false;
    for (const std::string& line : lines) {
        if (line.starts_with("## ")) inFaults = line == "## Faults";
        std::smatch m;
        if (inFaults && std::regex_search(line, m, row)) kinds.push_back(m[1].str() + m[2].str());
    }
    return kinds;
}

TEST(FaultKindsDocumented, EveryListNamesTheTablesKindsInItsOrder) {
    const fs::path source = BRENNIX_SOURCE_DIR;
    struct Place {
        fs::path file;
        std::function<Kinds(const std::vector<std::string>&)> read;
    };
    const std::vector<Place> places{
        {source / "packaging/linux/completions/brennix-sim", FromCompletion},
        {source / "docs/man/brennix-sim.1.scd", FromManPage},
        {source / "tools/sim/README.md", FromReadme},
    };
    const Kinds table = FromTable();
    ASSERT_FALSE(table.empty());
    for (const Place& place : places) {
        SCOPED_TRACE(place.file.string());
        EXPECT_EQ(place.read(ReadLines(place.file)), table);
    }
}

}  // namespace
}  // namespace brennix::sim
