// brennix-flash: the update procedure without a window, for production lines.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ComIo.h"
#include "Cp1252.h"
#include "EmbeddedImage.h"
#include "Image.h"
#include "ImageFile.h"
#include "PortList.h"
#include "Printable.h"
#include "QtSerialPort.h"
#include "StrNatComp.h"
#include "Terminal.h"
#include "Updater.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSignalBase = 128;

// The number of the signal that asked us to stop; 0 while none did.
std::atomic<int> g_stopSignal{0};

struct Cancelled {};


// A message, line by line (CR LF or LF), each line escaped: messages quote
// port and file names, which may hold anything.
void PrintLines(std::FILE* to, const std::string& text, const char* prefix = "") {
    std::size_t from = 0;
    while (from <= text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::fprintf(to, "%s%s\n", prefix, brennix::Printable(line).c_str());
        from = end + 1;
    }
}

class TerminalHooks final : public brennix::UpdateHooks, public brennix::LinkObserver {
public:
    TerminalHooks(bool trace, bool bar) : trace_(trace), bar_(bar) {}

    void ProgressMax(int max) override { max_ = max; }
    void Progress(int position) override {
        if (max_ <= 0) return;
        const int percent = std::min(100, static_cast<int>(100LL * position / max_));
        if (bar_) {
            constexpr int kWidth = 40;
            const int filled = percent * kWidth / 100;
            std::printf("\r[%s%s] %3d%%", std::string(filled, '#').c_str(),
                        std::string(kWidth - filled, ' ').c_str(), percent);
            std::fflush(stdout);
            barShown_ = true;
        } else if (percent / 10 != lastTenth_) {
            lastTenth_ = percent / 10;
            std::printf("Progress: %d%%\n", lastTenth_ * 10);
            std::fflush(stdout);
        }
    }
    void AfterExchange() override {
        if (g_stopSignal.load() != 0) throw Cancelled{};
    }
    void FrameSent(std::span<const std::uint8_t> frame) override {
        if (trace_) Line("> " + brennix::frame::Hex(frame));
    }
    void FrameReceived(std::span<const std::uint8_t> bytes, int result) override {
        if (trace_) Line("< " + brennix::frame::Hex(bytes) + "  [" + std::to_string(result) + "]");
    }
    void EndBar() {
        if (barShown_) std::printf("\n");
        barShown_ = false;
    }

private:
    void Line(const std::string& text) {
        EndBar();
        std::printf("%s\n", text.c_str());
    }

    bool trace_;
    bool bar_;
    bool barShown_ = false;
    int max_ = 0;
    int lastTenth_ = -1;
};

const char* const kMakeImageHint =
    "Make one with: brennix-pack build --in FIRMWARE --version MAJOR.MINOR --tag HEX "
    "--info TEXT --out IMAGE";

int UsageError(const QString& problem) {
    std::fprintf(stderr, "brennix-flash: %s\nTry 'brennix-flash --help' for more information.\n",
                 brennix::Printable(problem.toStdString()).c_str());
    return kExitUsage;
}

// The one value of an option: given twice it must say the same, and never nothing.
std::optional<QString> SingleValue(const QCommandLineParser& parser, const QString& name,
                                   QString* problem) {
    const QStringList values = parser.values(name);
    if (values.isEmpty()) return std::nullopt;
    for (const QString& v : values) {
        if (v.isEmpty()) {
            *problem = "--" + name + " needs a value; it was given empty";
            return std::nullopt;
        }
        if (v != values.front()) {
            *problem = "--" + name + " was given twice with different values";
            return std::nullopt;
        }
    }
    return values.front();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("brennix-flash");

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Writes a packed firmware image into a Brennix device on a serial port.\n\n"
        "Exit codes: 0 Update OK; 1 the update failed; 2 usage or image error, nothing sent;\n"
        "128 + n stopped by signal n (Ctrl-C 130, SIGTERM 143, SIGHUP 129).\n"
        "Environment: BRENNIX_EXTRA_PORTS adds port names to --list-ports.");
    parser.addOption({"port", "The serial port of the device.", "NAME"});
    parser.addOption({"image", "A packed image file instead of the embedded image.", "FILE"});
    parser.addOption({"trace", "Show every frame sent and received."});
    parser.addOption({"list-ports", "List the system's serial ports and exit."});
    parser.addOption({"info", "Show the image's version and info text and exit."});
    parser.addHelpOption();
    if (!parser.parse(QCoreApplication::arguments())) return UsageError(parser.errorText());
    if (parser.isSet("help")) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return kExitOk;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return UsageError("unexpected argument '" + parser.positionalArguments().front() + "'");
    }

    QString problem;
    const auto port = SingleValue(parser, "port", &problem);
    const auto imagePath = SingleValue(parser, "image", &problem);
    if (!problem.isEmpty()) return UsageError(problem);
    const bool trace = parser.isSet("trace");

    if (parser.isSet("list-ports")) {
        auto names = brennix::SystemPortNames();
        brennix::SortNaturally(names);
        for (const auto& n : names) std::printf("%s\n", brennix::Printable(n).c_str());
        return kExitOk;
    }

    std::vector<std::uint8_t> fileBlock;
    std::optional<brennix::FirmwareImage> image;
    if (imagePath) {
        const std::string path = QFile::encodeName(*imagePath).toStdString();
        try {
            fileBlock = brennix::ReadFileBounded(path, brennix::kMaxImageSize);
            image = brennix::FirmwareImage::LoadPacked(fileBlock, true);
        } catch (const brennix::FileError& e) {
            PrintLines(stderr, e.what(), "brennix-flash: ");
            return kExitUsage;
        } catch (const brennix::ImageError& e) {
            PrintLines(stderr, "'" + path + "' does not look like a packed image: " + e.what() +
                                   "\n" + kMakeImageHint,
                       "brennix-flash: ");
            return kExitUsage;
        }
    } else {
        try {
            image = brennix::FirmwareImage::Load(brennix::EmbeddedImageBlock());
        } catch (const brennix::ImageError& e) {
            PrintLines(stderr, std::string("the embedded image cannot be used: ") + e.what(),
                       "brennix-flash: ");
            return kExitUsage;
        }
    }

    if (parser.isSet("info")) {
        const auto& h = image->Header();
        std::printf("%s\n%s\n%s\n", brennix::TitleText(h).c_str(),
                    brennix::VersionLabelText(h).c_str(),
                    brennix::Printable(brennix::Cp1252ToUtf8(h.InfoText())).c_str());
        return kExitOk;
    }
    if (!port) return UsageError("--port is required");

    brennix::CatchStopSignals(g_stopSignal);
    brennix::QtSerialPort serial;
    brennix::TComIo io(serial);
    const std::string portName = port->toStdString();
    io.SetPortNameSource([&] { return portName; });
    TerminalHooks hooks(trace, brennix::StdoutIsTerminal());
    io.SetObserver(&hooks);

    std::printf("%s\nWriting update...\n", brennix::TitleText(image->Header()).c_str());
    std::fflush(stdout);
    brennix::UpdateOutcome outcome;
    try {
        outcome = brennix::UpdateAndClose(io, *image, hooks, nullptr);
    } catch (const Cancelled&) {
        hooks.EndBar();
        std::printf("Update cancelled; the device may hold a partial image.\n");
        std::fflush(stdout);
        return kExitSignalBase + g_stopSignal.load();
    }
    hooks.EndBar();
    if (outcome.ok) {
        std::printf("Update OK\n");
        return kExitOk;
    }
    // The result line on standard output, the reason on standard error.
    std::printf("ERROR\n");
    std::fflush(stdout);
    PrintLines(stderr, brennix::OutcomeMessage(outcome));
    return kExitFailed;
}
