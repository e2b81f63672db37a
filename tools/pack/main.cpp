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
#include "brennix/pack/Packer.h"
#include "brennix/text/Printable.h"
#include "brennix/update/ImageFile.h"

namespace {

using brennix::pack::PackError;

constexpr int kExitUsage = brennix::exit_code::kUsage;
constexpr int kExitFailure = brennix::exit_code::kFailed;
constexpr int kExitOk = brennix::exit_code::kOk;

// A command line that cannot be carried out as given; `command` names the
// subcommand whose help explains it.
struct UsageError {
    std::string message;
    std::string command;
};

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
    std::error_code error;
    const bool existed = fs::exists(fs::symlink_status(path, error));
    // The input is recognised by identity before opening empties anything.
    const brennix::OutputFile file = brennix::OpenOutputFile(
        path, brennix::OutputMode::kReplace,
        input ? std::vector<std::string>{*input} : std::vector<std::string>{});
    if (!file) throw UsageError{file.problem, command};
    const auto failure = brennix::AppendWhole(file.fd, bytes);
    brennix::CloseOutputFile(file.fd);
    if (failure) {
        if (!existed) fs::remove(path, error);  // a file of ours, with nothing in it
        throw PackError("Cannot write '" + path + "': " + *failure);
    }
}

std::string_view AsText(const std::vector<std::uint8_t>& bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The one value of a required or optional option; given twice it must say the same.
std::optional<std::string> Value(const QCommandLineParser& parser, const QString& name,
                                 const std::string& command, bool required) {
    const QStringList values = parser.values(name);
    if (values.isEmpty()) {
        if (required) throw UsageError{"missing option --" + name.toStdString(), command};
        return std::nullopt;
    }
    for (const QString& v : values) {
        if (v != values.front()) {
            throw UsageError{"--" + name.toStdString() + " was given twice with different values",
                             command};
        }
    }
    return QFile::encodeName(values.front()).toStdString();
}

std::string Need(const QCommandLineParser& parser, const QString& name,
                 const std::string& command) {
    return *Value(parser, name, command, true);
}

// A value that does not parse is a usage error: the command line is what is wrong.
template <class F>
auto Parsed(const std::string& command, F&& parse) {
    try {
        return parse();
    } catch (const PackError& e) {
        throw UsageError{e.what(), command};
    }
}

std::uint64_t ParseCount(const std::string& text, const char* what, std::uint64_t max) {
    std::uint64_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size() || value > max) {
        throw PackError(std::string(what) + " '" + brennix::Printable(text) +
                        "' is not a decimal number from 0 to " + std::to_string(max));
    }
    return value;
}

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
        throw PackError(
            "'" + in + "' holds data where the header goes: " + std::to_string(use->count) +
            " of bytes 256..287 are not " + (use->blank == 0 ? "0x00" : "0xFF") + ", from offset " +
            std::to_string(use->first) + " to " + std::to_string(use->last) +
            ".\nLeave bytes 256..287 of the firmware all 0x00 or all 0xFF, or give "
            "--overwrite-header-area if what they hold may be lost.");
    }
    const auto image = brennix::pack::BuildImage(firmware, version, tag, info);
    const auto description = brennix::pack::DescribeImage(image);
    WriteOutput(c, out, AsText(image), &in);
    std::printf("%s", description.c_str());
    return kExitOk;
}

int Info(const QCommandLineParser& p) {
    if (p.positionalArguments().size() != 1) throw UsageError{"info takes one image file", "info"};
    const auto path = QFile::encodeName(p.positionalArguments().front()).toStdString();
    const auto image = ReadFile(path);
    try {
        std::printf("%s", brennix::pack::DescribeImage(image).c_str());
    } catch (const brennix::ImageError& e) {
        throw PackError("'" + path + "' does not look like a packed image: " + e.what() +
                        "\n'brennix-pack build' makes one from firmware.");
    }
    return kExitOk;
}

int Sample(const QCommandLineParser& p) {
    const std::string c = "sample";
    const auto size = Parsed(
        c, [&] { return ParseCount(Need(p, "size", c), "Size", brennix::pack::kMaxFirmwareSize); });
    const auto seedText = Value(p, "seed", c, false);
    const auto seed =
        seedText ? Parsed(c, [&] { return ParseCount(*seedText, "Seed", UINT32_MAX); }) : 1u;
    const auto out = Need(p, "out", c);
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
        source = brennix::pack::EmbedSource(image);
    } catch (const brennix::ImageError& e) {
        throw PackError("'" + brennix::Printable(in) + "' cannot be embedded: " + e.what());
    }
    WriteOutput(c, out, source, &in);
    return kExitOk;
}

struct Command {
    const char* name;
    const char* summary;
    QList<QCommandLineOption> options;
    const char* positional;  // "IMAGE", or nullptr for none
    int (*run)(const QCommandLineParser&);
};

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"build",
         "Packs firmware into an image: header with version, tag and info text.",
         {{"in", "The firmware to pack; bytes 256..287 all 0x00 or all 0xFF.", "FIRMWARE"},
          {"version", "The image version, MAJOR.MINOR, each 0 to 255.", "MAJOR.MINOR"},
          {"tag",
           "The image tag: a 32-bit value of your choosing, kept in the header, such as a build "
           "date (0x20261215) or a build number. Up to eight hexadecimal digits, with or "
           "without 0x; digits without 0x are hexadecimal too (1234 is 0x1234). The updater "
           "shows it in its version label \"Version M.m (HHHH-LLLL-SSSS)\": HHHH and LLLL are "
           "the tag's high and low 16 bits, SSSS the low 16 bits of the size.",
           "HEX32"},
          {"info", "The info text, at most 16 Windows-1252 characters.", "TEXT"},
          {"overwrite-header-area",
           "Pack firmware whose bytes 256..287 hold data; the header replaces them."},
          {"out", "The image to write.", "IMAGE"}},
         nullptr,
         Build},
        {"info", "Shows what an image's header says.", {}, "IMAGE", Info},
        {"sample",
         "Makes deterministic sample firmware, bytes 256..287 blank, for tests and demos.",
         {{"size", "Its size in bytes, at most 1048575.", "BYTES"},
          {"seed", "The seed of its bytes, 0 to 4294967295 (default 1).", "N"},
          {"out", "The file to write.", "FILE"}},
         nullptr,
         Sample},
        {"embed",
         "Writes an image as C++ source that a program can carry.",
         {{"in", "The image to embed.", "IMAGE"},
          {"out", "The source file to write.", "SOURCE.cpp"}},
         nullptr,
         Embed},
    };
    return commands;
}

const char* const kExitCodes =
    "Exit codes: 0 done; 1 a file could not be read, written or used; 2 usage error.";

// Qt's help names the program by the path it was started with; ours names the command.
QString HelpText(const QCommandLineParser& parser, const QString& usage) {
    QString text = parser.helpText();
    const qsizetype lineEnd = text.indexOf('\n');
    return "Usage: " + usage + text.mid(lineEnd) + "\n" + kExitCodes + "\n";
}

std::string MainHelp() {
    std::string text =
        "Usage: brennix-pack COMMAND [options]\n"
        "Makes and inspects packed firmware images for Brennix devices.\n\nCommands:\n";
    for (const Command& c : Commands()) {
        char line[160];
        std::snprintf(line, sizeof line, "  %-8s %s\n", c.name, c.summary);
        text += line;
    }
    text +=
        "\nOptions:\n  -h, --help     Displays help on commandline options.\n"
        "  -v, --version  Displays version information.\n\n"
        "Run 'brennix-pack COMMAND --help' for the options of a command.\n";
    return text + kExitCodes + "\n";
}

int RunCommand(const Command& command, const QStringList& args) {
    QCommandLineParser parser;
    parser.setApplicationDescription(command.summary);
    parser.addOptions(command.options);
    if (command.positional) parser.addPositionalArgument(command.positional, "The image file.");
    const QCommandLineOption help({"h", "help"}, "Displays help on commandline options.");
    parser.addOption(help);
    if (!parser.parse(QStringList{"brennix-pack"} + args)) {
        throw UsageError{parser.errorText().toStdString(), command.name};
    }
    if (parser.isSet(help)) {
        const QString usage = QString("brennix-pack ") + command.name + " [options]" +
                              (command.positional ? QString(" ") + command.positional : QString());
        std::fputs(qPrintable(HelpText(parser, usage)), stdout);
        return kExitOk;
    }
    if (!command.positional && !parser.positionalArguments().isEmpty()) {
        throw UsageError{
            "unexpected argument '" + parser.positionalArguments().front().toStdString() + "'",
            command.name};
    }
    for (const QCommandLineOption& o : command.options) {
        for (const QString& v : parser.values(o)) {
            if (v.isEmpty()) {
                throw UsageError{
                    "--" + o.names().front().toStdString() + " needs a value; it was given empty",
                    command.name};
            }
        }
    }
    return command.run(parser);
}

// Messages may quote file names and contents: each line goes out escaped.
void PrintError(const std::string& message) {
    std::istringstream lines(message);
    for (std::string line; std::getline(lines, line);) {
        std::fprintf(stderr, "brennix-pack: %s\n", brennix::Printable(line).c_str());
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    try {
        if (args.isEmpty()) throw UsageError{"a command is needed", ""};
        const QString first = args.front();
        if (first == "--help" || first == "-h") {
            std::fputs(MainHelp().c_str(), stdout);
            return kExitOk;
        }
        if (first == "--version" || first == "-v") {
            std::fputs(brennix::VersionText("brennix-pack").c_str(), stdout);
            return kExitOk;
        }
        for (const Command& c : Commands()) {
            if (first == c.name) return RunCommand(c, args.mid(1));
        }
        throw UsageError{"unknown command '" + first.toStdString() + "'", ""};
    } catch (const UsageError& e) {
        PrintError(e.message);
        std::fprintf(stderr, "Try 'brennix-pack %s--help' for more information.\n",
                     e.command.empty() ? "" : (e.command + " ").c_str());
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
