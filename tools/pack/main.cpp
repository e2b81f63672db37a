// brennix-pack: makes and inspects packed firmware images.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "brennix/cli/Exit.h"
#include "brennix/cli/OutputFile.h"
#include "brennix/cli/ParseUnsigned.h"
#include "brennix/cli/Terminal.h"
#include "brennix/cli/Version.h"
#include "brennix/pack/Options.h"
#include "brennix/pack/PackTexts.h"
#include "brennix/pack/Packer.h"
#include "brennix/text/Printable.h"
#include "brennix/update/ImageFile.h"

namespace {

using brennix::Fill;
using brennix::pack::Command;
using brennix::pack::CommandInfo;
using brennix::pack::PackError;
using brennix::pack::PackOptions;
using brennix::pack::PackText;
using brennix::pack::Text;

constexpr int kExitUsage = brennix::exit_code::kUsage;
constexpr int kExitFailure = brennix::exit_code::kFailed;
constexpr int kExitOk = brennix::exit_code::kOk;

// A command line that cannot be carried out as given; `command` names the
// subcommand whose help explains it.
struct UsageError {
    // May hold several lines; PrintError puts the program's prefix on each of them.
    std::string message;
    // Empty when no subcommand was recognised; main then points to the program's own help.
    std::string command;
};

// Firmware and images share one bound, so build, info and embed read their input under the same
// limit.
std::vector<std::uint8_t> ReadFile(const std::string& path) {
    return brennix::ReadFileBounded(path, brennix::kMaxImageSize);
}

// The output is opened as the other programs open theirs: a final symbolic link
// is never followed, and only a new file or a regular file of the user's own is
// replaced. Refusals are the command line's fault: usage errors. `input` is the
// file the bytes were made from; it is never the one written.
void WriteOutput(const std::string& command, const std::string& path, std::string_view bytes,
                 const std::string* input = nullptr) {
    namespace fs = std::filesystem;
    // Handing an error_code to the filesystem calls keeps them from throwing, so a failed removal
    // below cannot displace the message about the failed write.
    std::error_code error;
    // Asked before the open below, which may create the file. symlink_status looks at a link
    // itself, so even a dangling link counts as existing.
    const bool existed = fs::exists(fs::symlink_status(path, error));
    // The input is recognised by identity before opening empties anything.
    const brennix::OutputFile file = brennix::OpenOutputFile(
        path, brennix::OutputMode::kReplace,
        input ? std::vector<std::string>{*input} : std::vector<std::string>{});
    if (!file) throw UsageError{file.problem, command};
    const auto failure = brennix::AppendWhole(file.fd, bytes);
    brennix::CloseOutputFile(file.fd);
    // The descriptor is closed by now, so the throw leaks nothing. A file that was there before
    // stays in place, whatever it now holds; only one created by this call is removed.
    if (failure) {
        if (!existed) fs::remove(path, error);  // a file of ours, with nothing in it
        throw PackError(Fill(Text(PackText::kCannotWrite), {path, *failure}));
    }
}

// The view borrows the vector's bytes and holds only while the vector lives unchanged; callers
// pass named vectors that outlast the write.
std::string_view AsText(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A required option's value.
const std::string& Need(const std::optional<std::string>& value, const char* name,
                        const std::string& command) {
    if (!value) throw UsageError{Fill(Text(PackText::kMissingOption), {name}), command};
    return *value;
}

// A value that does not parse is a usage error: the command line is what is wrong.
template <class F>
auto Parsed(const std::string& command, F&& parse) {
    try {
        return parse();
    } catch (const PackError& e) {
        // Only PackError is converted. A UsageError from Need inside the same lambda passes
        // through untouched and keeps its own message.
        throw UsageError{e.what(), command};
    }
}

// `what` names the number: kSize or kSeed.
std::uint64_t ParseCount(const std::string& text, PackText what, std::uint64_t max) {
    const auto value = brennix::ParseUnsigned(text, 10, 0, max);
    if (!value) {
        throw PackError(Fill(Text(PackText::kNotDecimal),
                             {Text(what), brennix::Printable(text), std::to_string(max)}));
    }
    return *value;
}

int Build(const PackOptions& p) {
    const std::string c = "build";
    const auto version =
        Parsed(c, [&] { return brennix::pack::ParseVersion(Need(p.version, "version", c)); });
    const auto tag = Parsed(c, [&] { return brennix::pack::ParseTag(Need(p.tag, "tag", c)); });
    const auto info = Parsed(c, [&] { return brennix::pack::EncodeInfo(Need(p.info, "info", c)); });
    const auto out = Need(p.out, "out", c);
    const auto in = Need(p.in, "in", c);
    const auto firmware = ReadFile(in);
    if (const auto use = brennix::pack::FindHeaderAreaUse(firmware);
        use && !p.overwriteHeaderArea) {
        throw PackError(Fill(Text(PackText::kHeaderAreaUsed),
                             {in, std::to_string(use->count), use->blank == 0 ? "0x00" : "0xFF",
                              std::to_string(use->first), std::to_string(use->last)}));
    }
    const auto image = brennix::pack::BuildImage(firmware, version, tag, info);
    const auto description = brennix::pack::DescribeImage(image);
    WriteOutput(c, out, AsText(image), &in);
    std::printf("%s", description.c_str());
    return kExitOk;
}

int Info(const PackOptions& p) {
    if (p.arguments.size() != 1) throw UsageError{Text(PackText::kInfoTakesOne), "info"};
    const std::string& path = p.arguments.front();
    const auto image = ReadFile(path);
    try {
        std::printf("%s", brennix::pack::DescribeImage(image).c_str());
    } catch (const brennix::ImageError& e) {
        throw PackError(Fill(Text(PackText::kNotPacked), {path, e.what()}));
    }
    return kExitOk;
}

int Sample(const PackOptions& p) {
    const std::string c = "sample";
    const auto size = Parsed(c, [&] {
        return ParseCount(Need(p.size, "size", c), PackText::kSize,
                          brennix::pack::kMaxFirmwareSize);
    });
    const auto seed =
        p.seed ? Parsed(c, [&] { return ParseCount(*p.seed, PackText::kSeed, UINT32_MAX); }) : 1u;
    const auto out = Need(p.out, "out", c);
    const auto data = brennix::pack::SampleFirmware(static_cast<std::size_t>(size),
                                                    static_cast<std::uint32_t>(seed));
    WriteOutput(c, out, AsText(data));
    return kExitOk;
}

int Embed(const PackOptions& p) {
    const std::string c = "embed";
    const auto in = Need(p.in, "in", c);
    const auto out = Need(p.out, "out", c);
    const auto image = ReadFile(in);
    std::string source;
    try {
        source = brennix::pack::EmbedSource(image);
    } catch (const brennix::ImageError& e) {
        throw PackError(Fill(Text(PackText::kCannotEmbed), {brennix::Printable(in), e.what()}));
    }
    WriteOutput(c, out, source, &in);
    return kExitOk;
}

int RunCommand(const CommandInfo& command, std::span<const std::string> args) {
    std::string problem;
    const std::optional<PackOptions> options =
        brennix::pack::ParseCommandOptions(command.command, args, &problem);
    if (!options) throw UsageError{problem, command.name};
    if (options->help) {
        std::fputs(brennix::pack::CommandHelp(command).c_str(), stdout);
        return kExitOk;
    }
    if (!command.argument && !options->arguments.empty()) {
        throw UsageError{
            Fill(Text(brennix::CliText::kUnexpectedArgument), {options->arguments.front()}),
            command.name};
    }
    switch (command.command) {
        case Command::kBuild:
            return Build(*options);
        case Command::kInfo:
            return Info(*options);
        case Command::kSample:
            return Sample(*options);
        case Command::kEmbed:
            return Embed(*options);
    }
    return kExitFailure;
}

// Messages may quote file names and contents: each line goes out escaped.
void PrintError(const std::string& message) {
    // Splitting comes before escaping, since Printable would otherwise get the message's own line
    // breaks too. The two-line text of kHeaderAreaUsed thus gives two lines, each with the prefix.
    std::istringstream lines(message);
    for (std::string line; std::getline(lines, line);) {
        std::fprintf(stderr, "%s\n",
                     Fill(Text(PackText::kErrorLine), {brennix::Printable(line)}).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args = brennix::ProgramArguments(argc, argv);
    try {
        if (args.empty()) throw UsageError{Text(PackText::kCommandNeeded), ""};
        const std::string& first = args.front();
        switch (brennix::pack::AskedOf(first)) {
            case brennix::pack::Asked::kHelp:
                std::fputs(brennix::pack::MainHelp().c_str(), stdout);
                return kExitOk;
            case brennix::pack::Asked::kVersion:
                std::fputs(brennix::VersionText(Text(PackText::kProgram)).c_str(), stdout);
                return kExitOk;
            case brennix::pack::Asked::kNothing:
                break;
        }
        if (const CommandInfo* command = brennix::pack::FindCommand(first)) {
            return RunCommand(*command, std::span(args).subspan(1));
        }
        throw UsageError{Fill(Text(PackText::kUnknownCommand), {first}), ""};
    } catch (const UsageError& e) {
        PrintError(e.message);
        const std::string tryHelp = e.command.empty()
                                        ? Text(PackText::kTryHelp)
                                        : Fill(Text(PackText::kTryCommandHelp), {e.command});
        std::fprintf(stderr, "%s\n", tryHelp.c_str());
        return kExitUsage;
    } catch (const PackError& e) {
        PrintError(e.what());
        return kExitFailure;
    } catch (const brennix::ImageError& e) {
        PrintError(e.what());
        return kExitFailure;
    } catch (const brennix::FileError& e) {
        PrintError(e.what());
        return kExitFailure;
    }
}
