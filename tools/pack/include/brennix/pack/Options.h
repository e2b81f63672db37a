#pragma once
// brennix-pack's command line: a command, then that command's options, each
// command's from a table of its own.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "brennix/cli/OptionTable.h"

namespace brennix::pack {

enum class Command { kBuild, kInfo, kSample, kEmbed };

struct CommandInfo {
    Command command;
    const char* name;
    const char* summary;
    const char* argument;  // what it takes after its options ("IMAGE"), or nullptr
};

// In --help's order.
std::span<const CommandInfo> Commands();
const CommandInfo* FindCommand(std::string_view name);

// What the program's first argument asks when it is no command.
enum class Asked { kNothing, kHelp, kVersion };
Asked AskedOf(std::string_view first);

// A command's options as given, each as its text: the command checks them.
struct PackOptions {
    std::optional<std::string> in;
    std::optional<std::string> out;
    std::optional<std::string> version;
    std::optional<std::string> tag;
    std::optional<std::string> info;
    std::optional<std::string> size;
    std::optional<std::string> seed;
    bool overwriteHeaderArea = false;
    bool help = false;
    std::vector<std::string> arguments;  // after the options, in order
};

// The arguments after the command's name, as bytes on POSIX. On a usage
// error returns nothing and says why in `problem`.
std::optional<PackOptions> ParseCommandOptions(Command command, std::span<const std::string> args,
                                               std::string* problem);

std::string MainHelp();
std::string CommandHelp(const CommandInfo& command);

// What each table says of its options: the program's own (before a command),
// or a command's.
std::vector<OptionFacts> MainOptionFacts();
std::vector<OptionFacts> CommandOptionFacts(Command command);

}  // namespace brennix::pack
