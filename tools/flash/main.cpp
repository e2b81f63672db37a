// brennix-flash: the update procedure without a window, for production lines.
#include <QCoreApplication>
#include <QFile>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "ComIo.h"
#include "Cp1252.h"
#include "EmbeddedImage.h"
#include "Image.h"
#include "PortList.h"
#include "QtSerialPort.h"
#include "StrNatComp.h"
#include "Terminal.h"
#include "Updater.h"

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitCancelled = 130;

const char* kUsage =
    "usage:\n"
    "  brennix-flash --port NAME [--image FILE] [--trace]\n"
    "  brennix-flash --list-ports\n"
    "  brennix-flash --info [--image FILE]\n";

std::atomic<bool> g_cancel{false};

extern "C" void OnInterrupt(int) { g_cancel = true; }

struct Cancelled {};

std::string Hex(std::span<const std::uint8_t> bytes) {
    std::string out;
    char buf[4];
    for (std::size_t k = 0; k < bytes.size(); ++k) {
        std::snprintf(buf, sizeof buf, k ? " %02X" : "%02X", bytes[k]);
        out += buf;
    }
    return out;
}

// The message's CR LF line breaks, as the terminal wants them.
std::string ForTerminal(std::string text) {
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.replace(at, 2, "\n");
    return text;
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
        if (g_cancel) throw Cancelled{};
    }
    void FrameSent(std::span<const std::uint8_t> frame) override {
        if (trace_) Line("> " + Hex(frame));
    }
    void FrameReceived(std::span<const std::uint8_t> bytes, int result) override {
        if (trace_) Line("< " + Hex(bytes) + "  [" + std::to_string(result) + "]");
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

std::optional<std::vector<std::uint8_t>> ReadImageFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "brennix-flash: cannot read '%s': %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    return std::vector<std::uint8_t>(data.begin(), data.end());
}

int Usage(const char* problem) {
    if (problem) std::fprintf(stderr, "brennix-flash: %s\n", problem);
    std::fputs(kUsage, stderr);
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments();
    args.removeFirst();

    QString port;
    QString imagePath;
    bool trace = false;
    bool listPorts = false;
    bool info = false;
    for (int k = 0; k < args.size(); ++k) {
        const QString& a = args[k];
        if ((a == "--port" || a == "--image") && k + 1 < args.size()) {
            (a == "--port" ? port : imagePath) = args[++k];
        } else if (a == "--trace") {
            trace = true;
        } else if (a == "--list-ports") {
            listPorts = true;
        } else if (a == "--info") {
            info = true;
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        } else {
            return Usage(qPrintable("unknown or incomplete option '" + a + "'"));
        }
    }

    if (listPorts) {
        auto names = brennix::SystemPortNames();
        brennix::SortNaturally(names);
        for (const auto& n : names) std::printf("%s\n", n.c_str());
        return kExitOk;
    }

    std::vector<std::uint8_t> fileBlock;
    std::span<const std::uint8_t> block = brennix::EmbeddedImageBlock();
    if (!imagePath.isEmpty()) {
        auto data = ReadImageFile(imagePath);
        if (!data) return kExitUsage;
        fileBlock = std::move(*data);
        block = fileBlock;
    }
    std::optional<brennix::FirmwareImage> image;
    try {
        image = brennix::FirmwareImage::Load(block);
    } catch (const brennix::ImageError& e) {
        std::fprintf(stderr, "brennix-flash: the image cannot be used: %s\n", e.what());
        return kExitUsage;
    }

    if (info) {
        const auto& h = image->Header();
        std::printf("%s\n%s\n%s\n", brennix::TitleText(h).c_str(),
                    brennix::VersionLabelText(h).c_str(),
                    brennix::Cp1252ToUtf8(brennix::InfoLabelText(h)).c_str());
        return kExitOk;
    }
    if (port.isNull()) return Usage("--port is required");

    std::signal(SIGINT, OnInterrupt);
    brennix::QtSerialPort serial;
    brennix::TComIo io(serial);
    const std::string portName = port.toStdString();
    io.SetPortNameSource([&] { return portName; });
    TerminalHooks hooks(trace, brennix::StdoutIsTerminal());
    io.SetObserver(&hooks);

    std::printf("%s\nWriting update...\n", brennix::TitleText(image->Header()).c_str());
    std::fflush(stdout);
    std::string failure;
    bool ok = false;
    try {
        ok = brennix::RunUpdateAndClose(io, *image, hooks,
                                        [&](const std::string& m) { failure = m; });
    } catch (const Cancelled&) {
        hooks.EndBar();
        std::printf("Update cancelled; the device may hold a partial image.\n");
        return kExitCancelled;
    }
    hooks.EndBar();
    if (ok) {
        std::printf("Update OK\n");
        return kExitOk;
    }
    std::printf("ERROR\n%s\n", ForTerminal(failure).c_str());
    return kExitFailed;
}
