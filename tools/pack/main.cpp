// brennix-pack: makes and inspects packed firmware images.
#include <QSaveFile>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ImageFile.h"
#include "Packer.h"
#include "Printable.h"

namespace {

using brennix::pack::PackError;

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

const char* kUsage =
    "usage:\n"
    "  brennix-pack build --in FIRMWARE --version MAJOR.MINOR --tag HEX32 --info TEXT --out IMAGE\n"
    "  brennix-pack info IMAGE\n"
    "  brennix-pack sample --size BYTES [--seed N] --out FILE\n"
    "  brennix-pack embed --in IMAGE --out SOURCE.cpp\n";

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

// --name value pairs; every name must be known and given once.
std::map<std::string, std::string> ParseOptions(int argc, char** argv, int first,
                                                const std::vector<std::string>& known) {
    std::map<std::string, std::string> out;
    for (int k = first; k < argc; k += 2) {
        const std::string name = argv[k];
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            throw PackError("Unknown option '" + brennix::Printable(name) + "'");
        }
        if (k + 1 >= argc) throw PackError("Option " + name + " needs a value");
        if (!out.emplace(name, argv[k + 1]).second) throw PackError(name + " given twice");
    }
    return out;
}

const std::string& Need(const std::map<std::string, std::string>& opts, const std::string& name) {
    const auto it = opts.find(name);
    if (it == opts.end()) throw PackError("Missing option " + name);
    return it->second;
}

std::size_t ParseCount(const std::string& text, const char* what) {
    std::size_t value = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || ec != std::errc() || ptr != text.data() + text.size()) {
        throw PackError(std::string(what) + " '" + brennix::Printable(text) + "' is not a decimal number");
    }
    return value;
}

int Build(int argc, char** argv) {
    const auto opts = ParseOptions(argc, argv, 2, {"--in", "--version", "--tag", "--info", "--out"});
    const auto version = brennix::pack::ParseVersion(Need(opts, "--version"));
    const auto tag = brennix::pack::ParseTag(Need(opts, "--tag"));
    const auto info = brennix::pack::EncodeInfo(Need(opts, "--info"));
    const auto& out = Need(opts, "--out");
    const auto& in = Need(opts, "--in");
    CheckOutput(out, &in);
    const auto firmware = ReadFile(in);
    const auto image = brennix::pack::BuildImage(firmware, version, tag, info);
    WriteFile(out, image.data(), image.size(), &in);
    std::printf("%s", brennix::pack::DescribeImage(image).c_str());
    return 0;
}

int Info(int argc, char** argv) {
    if (argc != 3) throw PackError("info takes one image file");
    const auto image = ReadFile(argv[2]);
    std::printf("%s", brennix::pack::DescribeImage(image).c_str());
    return 0;
}

int Sample(int argc, char** argv) {
    const auto opts = ParseOptions(argc, argv, 2, {"--size", "--seed", "--out"});
    const auto size = ParseCount(Need(opts, "--size"), "Size");
    if (size > brennix::pack::kMaxFirmwareSize) throw PackError("Size over 1048575 bytes");
    const auto seedIt = opts.find("--seed");
    const auto seed = seedIt == opts.end() ? 1u : static_cast<std::uint32_t>(ParseCount(seedIt->second, "Seed"));
    const auto& out = Need(opts, "--out");
    CheckOutput(out, nullptr);
    const auto data = brennix::pack::SampleFirmware(size, seed);
    WriteFile(out, data.data(), data.size());
    return 0;
}

int Embed(int argc, char** argv) {
    const auto opts = ParseOptions(argc, argv, 2, {"--in", "--out"});
    const auto& in = Need(opts, "--in");
    const auto& out = Need(opts, "--out");
    CheckOutput(out, &in);
    const auto image = ReadFile(in);
    std::string source;
    try {
        source = brennix::pack::EmbedSource(image);
    } catch (const brennix::ImageError& e) {
        throw PackError("'" + brennix::Printable(in) + "' cannot be embedded: " + e.what());
    }
    WriteFile(out, source.data(), source.size(), &in);
    return 0;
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
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const std::string command = argv[1];
    try {
        if (command == "build") return Build(argc, argv);
        if (command == "info") return Info(argc, argv);
        if (command == "sample") return Sample(argc, argv);
        if (command == "embed") return Embed(argc, argv);
        if (command == "--help" || command == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        std::fprintf(stderr, "brennix-pack: unknown command '%s'\n%s",
                     brennix::Printable(command).c_str(), kUsage);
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
