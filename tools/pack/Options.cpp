#include "brennix/pack/Options.h"

#include <algorithm>
#include <cstdio>

#include "brennix/pack/PackTexts.h"

namespace brennix::pack {
namespace {

using Row = OptionRow<PackOptions>;

constexpr Row kHelpRow{
    "help", 'h', nullptr, 0, Text(CliText::kHelpOption), SetFlag<&PackOptions::help>};

constexpr Row kBuildOptions[] = {
    {"in", 0, "<FIRMWARE>", kPath, Text(PackText::kBuildIn), SetValue<&PackOptions::in>},
    {"version", 0, "<MAJOR.MINOR>", 0, Text(PackText::kBuildVersion),
     SetValue<&PackOptions::version>},
    {"tag", 0, "<HEX32>", 0, Text(PackText::kBuildTag), SetValue<&PackOptions::tag>},
    {"info", 0, "<TEXT>", 0, Text(PackText::kBuildInfo), SetValue<&PackOptions::info>},
    {"overwrite-header-area", 0, nullptr, 0, Text(PackText::kBuildOverwrite),
     SetFlag<&PackOptions::overwriteHeaderArea>},
    {"out", 0, "<IMAGE>", kPath, Text(PackText::kBuildOut), SetValue<&PackOptions::out>},
    kHelpRow,
};
constexpr Row kInfoOptions[] = {kHelpRow};
constexpr Row kSampleOptions[] = {
    {"size", 0, "<BYTES>", 0, Text(PackText::kSampleSize), SetValue<&PackOptions::size>},
    {"seed", 0, "<N>", 0, Text(PackText::kSampleSeed), SetValue<&PackOptions::seed>},
    {"out", 0, "<FILE>", kPath, Text(PackText::kSampleOut), SetValue<&PackOptions::out>},
    kHelpRow,
};
constexpr Row kEmbedOptions[] = {
    {"in", 0, "<IMAGE>", kPath, Text(PackText::kEmbedIn), SetValue<&PackOptions::in>},
    {"out", 0, "<SOURCE.cpp>", kPath, Text(PackText::kEmbedOut), SetValue<&PackOptions::out>},
    kHelpRow,
};

// Before a command: only the first argument is looked at.
struct Asking {
    Asked asked = Asked::kNothing;
};
template <Asked A>
bool Ask(Asking& m, std::string_view, std::string*) {
    m.asked = A;
    return true;
}
constexpr OptionRow<Asking> kMainOptions[] = {
    {"help", 'h', nullptr, 0, Text(CliText::kHelpOption), Ask<Asked::kHelp>},
    {"version", 'v', nullptr, 0, Text(CliText::kVersionOption), Ask<Asked::kVersion>},
};

constexpr CommandInfo kCommands[] = {
    {Command::kBuild, "build", Text(PackText::kBuildSummary), nullptr},
    {Command::kInfo, "info", Text(PackText::kInfoSummary), "IMAGE"},
    {Command::kSample, "sample", Text(PackText::kSampleSummary), nullptr},
    {Command::kEmbed, "embed", Text(PackText::kEmbedSummary), nullptr},
};

std::span<const Row> OptionsOf(Command command) {
    switch (command) {
        case Command::kBuild:
            return kBuildOptions;
        case Command::kInfo:
            return kInfoOptions;
        case Command::kSample:
            return kSampleOptions;
        case Command::kEmbed:
            return kEmbedOptions;
    }
    return {};
}

// As Qt's command-line parser has always read and said them here: "-x" is
// an option too, and descriptions are wrapped into lines of 80 columns at most.
constexpr OptionRules kRules{.unknownOption = Text(PackText::kUnknownOption),
                             .takesNoValue = Text(PackText::kTakesNoValue),
                             .needsValue = Text(PackText::kNeedsValue),
                             .letterGroups = true};
constexpr HelpLayout kLayout{.wrap = 80};

}  // namespace

std::span<const CommandInfo> Commands() { return kCommands; }

const CommandInfo* FindCommand(std::string_view name) {
    const auto* found = std::find_if(std::begin(kCommands), std::end(kCommands),
                                     [&](const CommandInfo& c) { return name == c.name; });
    return found == std::end(kCommands) ? nullptr : found;
}

Asked AskedOf(std::string_view first) {
    Asking main;
    const std::string_view args[] = {first};
    OptionParser<Asking>(kMainOptions, OptionRules{.leaveOthers = true}).Parse(args, main, nullptr);
    return main.asked;
}

std::optional<PackOptions> ParseCommandOptions(Command command, std::span<const std::string> args,
                                               std::string* problem) {
    PackOptions o;
    auto arguments = OptionParser<PackOptions>(OptionsOf(command), kRules).Parse(args, o, problem);
    if (!arguments) return std::nullopt;
    o.arguments = std::move(*arguments);
    return o;
}

std::string MainHelp() {
    std::string text = Text(PackText::kMainHelpHead);
    for (const CommandInfo& c : kCommands) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-8s %s\n", c.name, c.summary);
        text += line;
    }
    text += Fill(Text(PackText::kMainHelpTail), {OptionsHelp<Asking>(kMainOptions, kLayout)});
    return text + Text(PackText::kExitCodes) + "\n";
}

std::string CommandHelp(const CommandInfo& command) {
    const std::vector<HelpEntry> options = HelpEntries(OptionsOf(command.command), kLayout);
    HelpLayout layout = kLayout;
    layout.width = HelpWidth(options);
    std::string arguments;
    const std::string usage =
        command.argument ? Fill(Text(PackText::kCommandUsageWith), {command.name, command.argument})
                         : Fill(Text(PackText::kCommandUsage), {command.name});
    if (command.argument) {
        layout.width = std::max(layout.width, std::string_view(command.argument).size());
        const HelpEntry argument[] = {{command.argument, Text(PackText::kImageFile)}};
        arguments = Fill(Text(PackText::kArguments), {HelpColumns(argument, layout)});
    }
    return Fill(Text(PackText::kCommandHelp), {usage, command.summary, HelpColumns(options, layout),
                                               arguments, Text(PackText::kExitCodes)});
}

std::vector<OptionFacts> MainOptionFacts() { return FactsOf<Asking>(kMainOptions); }
std::vector<OptionFacts> CommandOptionFacts(Command command) { return FactsOf(OptionsOf(command)); }

}  // namespace brennix::pack
