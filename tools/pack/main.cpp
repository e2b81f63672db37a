// brennix-pack: makes and inspects packed firmware images.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "brennix/cli/Exit.h"
#include "brennix/cli/OutputFile.h"
#include "brennix/cli/Version.h"
#include "brennix/pack/PackTexts.h"
#include "brennix/pack/Packer.h"
#include "brennix/text/Printable.h"
#include "brennix/update/ImageFile.h"

namespace {

using brennix::Fill;
using brennix::pack::PackError;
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

// The one value of a required or optional option; given twice it must say the same.
std::optional<std::string> Value(const QCommandLineParser& parser, const QString& name,
                                 const std::string& command, bool required) {
    const QStringList values = parser.values(name);
    if (values.isEmpty()) {
        if (required) {
            throw UsageError{Fill(Text(PackText::kMissingOption), {name.toStdString()}), command};
        }
        return std::nullopt;
    }
    for (const QString& v : values) {
        // The texts are compared, not their meaning: "--tag 12 --tag 12" passes, while "--tag 12
        // --tag 0x12" is refused although both say the same number.
        if (v != values.front()) {
            throw UsageError{Fill(Text(PackText::kGivenTwice), {name.toStdString()}), command};
        }
    }
    // Paths need the encoding that the system's file calls expect; digits and dots come through it
    // unchanged.
    return QFile::encodeName(values.front()).toStdString();
}

std::string Need(const QCommandLineParser& parser, const QString& name,
                 const std::string& command) {
    // With `required` set, Value throws rather than return an empty optional, so the dereference
    // holds.
    return *Value(parser, name, command, true);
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
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no blanks or sign and stops at the first non-digit, so "12k" is caught by
    // the pointer check, a number beyond 64 bits by `ec`, and 1048576 against a maximum of 1048575
    // by the last test.
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value > max) {
        throw PackError(Fill(Text(PackText::kNotDecimal),
                             {Text(what), brennix::Printable(text), std::to_string(max)}));
    }
    return value;
}

// The options are all parsed before the firmware is read, so a bad command line is reported
// without touching a file. The output is opened last, once the image is complete.
int Build(const QCommandLineParser& p) {
    const std::string c = "build";
    const auto version =
        Parsed(c, [&] { return brennix::pack::ParseVersion(Need(p, "version", c)); });
    const auto tag = Parsed(c, [&] { return brennix::pack::ParseTag(Need(p, "tag", c)); });
    const auto info = Parsed(c, [&] { return brennix::pack::EncodeInfo(Need(p, "info", c)); });
    const auto out = Need(p, "out", c);
    const auto in = Need(p, "in", c);
    const auto firmware = ReadFile(in);
    if (const auto use = brennix::pack::FindHeaderAreaUse(firmware);
        use && !p.isSet("overwrite-header-area")) {
        // A PackError, not a usage error: the fault lies in the file, so main exits with
        // kExitFailure and prints no hint about --help.
        throw PackError(Fill(Text(PackText::kHeaderAreaUsed),
                             {in, std::to_string(use->count), use->blank == 0 ? "0x00" : "0xFF",
                              std::to_string(use->first), std::to_string(use->last)}));
    }
    const auto image = brennix::pack::BuildImage(firmware, version, tag, info);
    // Made before writing because DescribeImage throws for a block it does not accept, and then no
    // output file is touched. It is printed only after the write succeeded.
    const auto description = brennix::pack::DescribeImage(image);
    WriteOutput(c, out, AsText(image), &in);
    std::printf("%s", description.c_str());
    return kExitOk;
}

int Info(const QCommandLineParser& p) {
    // RunCommand leaves positional arguments to a command that declares one, so both none and too
    // many have to be refused here.
    if (p.positionalArguments().size() != 1) {
        throw UsageError{Text(PackText::kInfoTakesOne), "info"};
    }
    const auto path = QFile::encodeName(p.positionalArguments().front()).toStdString();
    const auto image = ReadFile(path);
    try {
        std::printf("%s", brennix::pack::DescribeImage(image).c_str());
    } catch (const brennix::ImageError& e) {
        // Wrapped so that the message names the file; a failure to read it comes from ReadFile,
        // outside this try, and goes to main as it is.
        throw PackError(Fill(Text(PackText::kNotPacked), {path, e.what()}));
    }
    return kExitOk;
}

int Sample(const QCommandLineParser& p) {
    const std::string c = "sample";
    const auto size = Parsed(c, [&] {
        return ParseCount(Need(p, "size", c), PackText::kSize, brennix::pack::kMaxFirmwareSize);
    });
    // The only option here that may be left out; without it the seed is 1, as its help text says.
    const auto seedText = Value(p, "seed", c, false);
    const auto seed =
        seedText ? Parsed(c, [&] { return ParseCount(*seedText, PackText::kSeed, UINT32_MAX); })
                 : 1u;
    const auto out = Need(p, "out", c);
    // Neither cast loses anything: ParseCount has already held the size to kMaxFirmwareSize and
    // the seed to UINT32_MAX.
    const auto data = brennix::pack::SampleFirmware(static_cast<std::size_t>(size),
                                                    static_cast<std::uint32_t>(seed));
    WriteOutput(c, out, AsText(data));
    return kExitOk;
}

int Embed(const QCommandLineParser& p) {
    const std::string c = "embed";
    const auto in = Need(p, "in", c);
    const auto out = Need(p, "out", c);
    const auto image = ReadFile(in);
    std::string source;
    try {
        // The whole source is built in memory first, so an image that is refused leaves an
        // existing output file as it was.
        source = brennix::pack::EmbedSource(image);
    } catch (const brennix::ImageError& e) {
        throw PackError(Fill(Text(PackText::kCannotEmbed), {brennix::Printable(in), e.what()}));
    }
    WriteOutput(c, out, source, &in);
    return kExitOk;
}

// One row describes a subcommand completely: main finds it by name, MainHelp lists it, and
// RunCommand builds its parser from it and calls `run` once the general checks have passed.
struct Command {
    const char* name;
    const char* summary;
    // An option with a value name takes a value; one without, such as overwrite-header-area, is a
    // plain switch read with isSet.
    QList<QCommandLineOption> options;
    const char* positional;  // "IMAGE", or nullptr for none
    int (*run)(const QCommandLineParser&);
};

const std::vector<Command>& Commands() {
    // Built on the first call, which main makes after the QCoreApplication exists, and kept until
    // exit, so references to its rows stay valid.
    static const std::vector<Command> commands = {
        {"build",
         Text(PackText::kBuildSummary),
         {{"in", Text(PackText::kBuildIn), "FIRMWARE"},
          {"version", Text(PackText::kBuildVersion), "MAJOR.MINOR"},
          {"tag", Text(PackText::kBuildTag), "HEX32"},
          {"info", Text(PackText::kBuildInfo), "TEXT"},
          {"overwrite-header-area", Text(PackText::kBuildOverwrite)},
          {"out", Text(PackText::kBuildOut), "IMAGE"}},
         nullptr,
         Build},
        {"info", Text(PackText::kInfoSummary), {}, "IMAGE", Info},
        {"sample",
         Text(PackText::kSampleSummary),
         {{"size", Text(PackText::kSampleSize), "BYTES"},
          {"seed", Text(PackText::kSampleSeed), "N"},
          {"out", Text(PackText::kSampleOut), "FILE"}},
         nullptr,
         Sample},
        {"embed",
         Text(PackText::kEmbedSummary),
         {{"in", Text(PackText::kEmbedIn), "IMAGE"},
          {"out", Text(PackText::kEmbedOut), "SOURCE.cpp"}},
         nullptr,
         Embed},
    };
    return commands;
}

// Qt's help names the program by the path it was started with; ours names the command.
QString HelpText(const QCommandLineParser& parser, const QString& usage) {
    QString text = parser.helpText();
    // Qt's usage line is everything before the first newline. The text kept starts with that
    // newline, which therefore ends our line too.
    const qsizetype lineEnd = text.indexOf('\n');
    return QString::fromStdString(Fill(Text(PackText::kUsage), {usage.toStdString()})) +
           text.mid(lineEnd) + "\n" + Text(PackText::kExitCodes) + "\n";
}

std::string MainHelp() {
    std::string text = Text(PackText::kMainHelpHead);
    for (const Command& c : Commands()) {
        char line[160];
        // snprintf cuts the line at 159 bytes, newline included. Two blanks, eight columns for the
        // name, one blank and the newline take 12, so a summary may have up to 147 bytes.
        std::snprintf(line, sizeof line, "  %-8s %s\n", c.name, c.summary);
        text += line;
    }
    text += Fill(Text(PackText::kMainHelpTail),
                 {Text(PackText::kHelpOption), Text(PackText::kVersionOption)});
    return text + Text(PackText::kExitCodes) + "\n";
}

int RunCommand(const Command& command, const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(command.summary);
    parser.addOptions(command.options);
    if (command.positional) {
        parser.addPositionalArgument(command.positional, Text(PackText::kImageFile));
    }
    const QCommandLineOption help({"h", "help"}, Text(PackText::kHelpOption));
    parser.addOption(help);
    // The parser takes the first element for the program's name and skips it, hence the name in
    // front. parse() reports failure by its result, where process() would print and exit by
    // itself, past main's error handling.
    if (!parser.parse(QStringList{Text(PackText::kProgram)} + args)) {
        throw UsageError{parser.errorText().toStdString(), command.name};
    }
    // Comes before the checks on arguments and required options, so "build --help" works alone. An
    // unknown option has already failed in parse, even with --help beside it.
    if (parser.isSet(help)) {
        const QString usage = QString::fromStdString(
            command.positional
                ? Fill(Text(PackText::kCommandUsageWith), {command.name, command.positional})
                : Fill(Text(PackText::kCommandUsage), {command.name}));
        std::fputs(qPrintable(HelpText(parser, usage)), stdout);
        return kExitOk;
    }
    if (!command.positional && !parser.positionalArguments().isEmpty()) {
        throw UsageError{Fill(Text(PackText::kUnexpectedArgument),
                              {parser.positionalArguments().front().toStdString()}),
                         command.name};
    }
    for (const QCommandLineOption& o : command.options) {
        for (const QString& v : parser.values(o)) {
            // "--out=" and "--out ''" both parse as a given but empty value. Refusing them here,
            // for each option of the command, spares the `run` functions the case.
            if (v.isEmpty()) {
                throw UsageError{
                    Fill(Text(PackText::kEmptyValue), {o.names().front().toStdString()}),
                    command.name};
            }
        }
    }
    return command.run(parser);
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
    QCoreApplication app(argc, argv);
    // arguments() needs the application object above; mid(1) drops the program's own name.
    const QStringList args = QCoreApplication::arguments().mid(1);
    try {
        if (args.isEmpty()) throw UsageError{Text(PackText::kCommandNeeded), ""};
        const QString& first = args.front();
        // Help and version count for the program only as the first argument. After a command name
        // they belong to that command, where --version has another meaning: "build --version 1.2"
        // sets the image version.
        if (first == "--help" || first == "-h") {
            std::fputs(MainHelp().c_str(), stdout);
            return kExitOk;
        }
        if (first == "--version" || first == "-v") {
            std::fputs(brennix::VersionText(Text(PackText::kProgram)).c_str(), stdout);
            return kExitOk;
        }
        for (const Command& c : Commands()) {
            if (first == c.name) return RunCommand(c, args.mid(1));
        }
        throw UsageError{Fill(Text(PackText::kUnknownCommand), {first.toStdString()}), ""};
    } catch (const UsageError& e) {
        PrintError(e.message);
        // An error found before a command was chosen has no command name, so the general hint is
        // used; "build" would give "Try 'brennix-pack build --help' ...".
        const std::string tryHelp = e.command.empty()
                                        ? Text(PackText::kTryHelp)
                                        : Fill(Text(PackText::kTryCommandHelp), {e.command});
        std::fprintf(stderr, "%s\n", tryHelp.c_str());
        return kExitUsage;
    } catch (const PackError& e) {
        PrintError(e.what());
        // No help hint here: the command line was understood, but the work failed.
        return kExitFailure;
    } catch (const brennix::ImageError& e) {
        PrintError(e.what());
        return kExitFailure;
    } catch (const brennix::FileError& e) {
        PrintError(e.what());
        return kExitFailure;
    }
}
