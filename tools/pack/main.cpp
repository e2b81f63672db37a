// brennix-pack: makes and inspects packed firmware images.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "brennix/config/BrennixConfig.h"
#include "brennix/update/ImageFile.h"
#include "brennix/pack/Packer.h"
#include "brennix/text/Printable.h"

namespace {

using brennix::pack::PackError;

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

constexpr int kExitOk = 0;

// A command line that cannot be carried out as given; `command` names the
// subcommand whose help explains it.
struct UsageError {
    std::string message;
    std::string command;
};

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    return brennix::ReadFileBounded(path, brennix::kMaxImageSize);
}

// The save below writes a new file and renames it over the target, which
// would turn a device node or a FIFO into a plain file, or read and replace
// the input in one go.
void CheckOutput(const std::string& out, const std::string* in) {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_status target = fs::status(out, error);
    if (!fs::exists(target)) return;
    if (!fs::is_regular_file(target)) {
        throw PackError("'" + brennix::Printable(out) +
                        "' exists and is not a regular file; it is not replaced");
    }
    if (in && fs::equivalent(*in, out, error)) {
        throw PackError("'" + brennix::Printable(out) + "' is the input file; write to another file");
    }
}

// All or nothing: the target appears only once it was written completely.
void WriteFile(const std::string& path, const void* data, std::size_t size,
               const std::string* input = nullptr) {
    CheckOutput(path, input);
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(static_cast<const char*>(data), static_cast<qint64>(size)) !=
            static_cast<qint64>(size) ||
        !file.commit()) {
        throw PackError("Cannot write '" + brennix::Printable(path) + "': " + file.errorString().toStdString());
    }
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
            throw UsageError{"--" + name.toStdString() + " was given twice with different values", command};
        }
    }
    return QFile::encodeName(values.front()).toStdString();
}

std::string Need(const QCommandLineParser& parser, const QString& name, const std::string& command) {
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

std::size_t ParseCount(const std::string& text, const char* what) {
    std::size_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) {
        throw PackError(std::string(what) + " '" + brennix::Printable(text) + "' is not a decimal number");
    }
    return value;
}

int Build(const QCommandLineParser& p) {
    const std::string c = "build";
    const auto version = Parsed(c, [&] { return brennix::pack::ParseVersion(Need(p, "version", c)); });
    const auto tag = Parsed(c, [&] { return brennix::pack::ParseTag(Need(p, "tag", c)); });
    const auto info = Parsed(c, [&] { return brennix::pack::EncodeInfo(Need(p, "info", c)); });
    const auto out = Need(p, "out", c);
    const auto in = Need(p, "in", c);
    CheckOutput(out, &in);
    const auto firmware = ReadFile(in);
    const auto image = brennix::pack::BuildImage(firmware, version, tag, info);
    WriteFile(out, image.data(), image.size(), &in);
    std::printf("%s", brennix::pack::DescribeImage(image).c_str());
    return kExitOk;
}

int Info(const QCommandLineParser& p) {
    if (p.positionalArguments().size() != 1) throw UsageError{"info takes one image file", "info"};
    const auto image = ReadFile(QFile::encodeName(p.positionalArguments().front()).toStdString());
    std::printf("%s", brennix::pack::DescribeImage(image).c_str());
    return kExitOk;
}

int Sample(const QCommandLineParser& p) {
    const std::string c = "sample";
    const auto size = Parsed(c, [&] { return ParseCount(Need(p, "size", c), "Size"); });
    if (size > brennix::pack::kMaxFirmwareSize) throw UsageError{"Size over 1048575 bytes", c};
    const auto seedText = Value(p, "seed", c, false);
    const auto seed = seedText ? Parsed(c, [&] { return ParseCount(*seedText, "Seed"); }) : 1u;
    const auto out = Need(p, "out", c);
    CheckOutput(out, nullptr);
    const auto data = brennix::pack::SampleFirmware(size, static_cast<std::uint32_t>(seed));
    WriteFile(out, data.data(), data.size());
    return kExitOk;
}

int Embed(const QCommandLineParser& p) {
    const std::string c = "embed";
    const auto in = Need(p, "in", c);
    const auto out = Need(p, "out", c);
    CheckOutput(out, &in);
    const auto image = ReadFile(in);
    std::string source;
    try {
        source = brennix::pack::EmbedSource(image);
    } catch (const brennix::ImageError& e) {
        throw PackError("'" + brennix::Printable(in) + "' cannot be embedded: " + e.what());
    }
    WriteFile(out, source.data(), source.size(), &in);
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
        {"build", "Packs firmware into an image: header with version, tag and info text.",
         {{"in", "The firmware to pack.", "FIRMWARE"},
          {"version", "The image version, MAJOR.MINOR, each 0 to 255.", "MAJOR.MINOR"},
          {"tag", "The image tag, up to eight hexadecimal digits.", "HEX32"},
          {"info", "The info text, at most 16 Windows-1252 characters.", "TEXT"},
          {"out", "The image to write.", "IMAGE"}},
         nullptr, Build},
        {"info", "Shows what an image's header says.", {}, "IMAGE", Info},
        {"sample", "Makes deterministic sample firmware for tests and demos.",
         {{"size", "Its size in bytes, at most 1048575.", "BYTES"},
          {"seed", "The seed of its bytes (default 1).", "N"},
          {"out", "The file to write.", "FILE"}},
         nullptr, Sample},
        {"embed", "Writes an image as C++ source that a program can carry.",
         {{"in", "The image to embed.", "IMAGE"}, {"out", "The source file to write.", "SOURCE.cpp"}},
         nullptr, Embed},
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
    text += "\nOptions:\n  -h, --help     Displays help on commandline options.\n"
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
        throw UsageError{"unexpected argument '" + parser.positionalArguments().front().toStdString() + "'",
                         command.name};
    }
    for (const QCommandLineOption& o : command.options) {
        for (const QString& v : parser.values(o)) {
            if (v.isEmpty()) {
                throw UsageError{"--" + o.names().front().toStdString() + " needs a value; it was given empty",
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
            std::printf("brennix-pack %s\n", brennix::config::kVersion);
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
