// brennix-flash: the update procedure without a window, for production lines.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "Line.h"
#include "brennix/bios/EmbeddedImage.h"
#include "brennix/cli/Exit.h"
#include "brennix/cli/Terminal.h"
#include "brennix/config/BrennixConfig.h"
#include "brennix/flash/Report.h"
#include "brennix/port/PortList.h"
#include "brennix/port/SystemPort.h"
#include "brennix/text/Cp1252.h"
#include "brennix/text/Printable.h"
#include "brennix/text/StrNatComp.h"
#include "brennix/update/Image.h"
#include "brennix/update/ImageFile.h"

namespace {

using namespace brennix::exit_code;
constexpr int kExitOk = kOk;
constexpr int kExitFailed = kFailed;
constexpr int kExitUsage = kUsage;
constexpr int kExitSignalBase = kSignalBase;

// The number of the signal that asked us to stop; 0 while none did.
std::atomic<int> g_stopSignal{0};

// A message, line by line (CR LF or LF), each line escaped: messages quote
// port and file names, which may hold anything.
void PrintLines(std::FILE* to, const std::string& text, const char* prefix = "") {
    for (const std::string& line : brennix::SplitLines(text)) {
        std::fprintf(to, "%s%s\n", prefix, brennix::Printable(line).c_str());
    }
}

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

void PrintVersion() {
    std::printf("brennix-flash %s\n", brennix::config::kVersion);
    try {
        const auto image = brennix::FirmwareImage::Load(brennix::EmbeddedImageBlock());
        std::printf("Embedded image: %s\n", brennix::ImageSummaryText(image.Header()).c_str());
    } catch (const brennix::ImageError& e) {
        std::printf("Embedded image: unusable (%s)\n", brennix::Printable(e.what()).c_str());
    }
}

int ListPorts(bool json) {
    // In natural order, as the window lists them: COM2 before COM10.
    const auto ports = brennix::SystemPorts();
    std::vector<std::string> names;
    for (const brennix::PortFacts& p : ports) names.push_back(p.name);
    brennix::SortNaturally(names);
    for (const std::string& name : names) {
        const brennix::PortFacts& p =
            *std::find_if(ports.begin(), ports.end(),
                          [&](const brennix::PortFacts& f) { return f.name == name; });
        if (json) {
            std::printf("%s\n", brennix::flash::JsonPort(p).constData());
        } else {
            std::printf("%s\n", brennix::flash::PortLine(p).c_str());
        }
    }
    return kExitOk;
}

// The log is opened before any port is touched: a run whose record cannot be
// kept must not begin. Only a regular file is appended to, never truncated.
bool OpenLog(QFile& log, QString* problem) {
    const QFileInfo info(log.fileName());
    if (info.exists() && !info.isFile()) {
        *problem = "the log '" + log.fileName() + "' is not a regular file";
        return false;
    }
    const QFile::Permissions mode =
        QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;  // 0644
    if (!log.open(QIODevice::WriteOnly | QIODevice::Append, mode)) {
        *problem = "cannot open the log '" + log.fileName() + "': " + log.errorString();
        return false;
    }
    if (!info.exists()) log.setPermissions(mode);  // whatever the umask says
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("brennix-flash");
    QCoreApplication::setApplicationVersion(brennix::config::kVersion);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Writes a packed firmware image into Brennix devices on serial ports: several ports\n"
        "are updated side by side, each with its own progress and result.\n\n"
        "Exit codes: 0 every device updated; 1 at least one update failed; 2 usage or image\n"
        "error, nothing sent; 128 + n stopped by signal n (Ctrl-C 130, SIGTERM 143, SIGHUP 129),\n"
        "every port ending after its current exchange.\n"
        "Environment: BRENNIX_EXTRA_PORTS adds port names to --list-ports (separated like PATH).");
    parser.addOption({"port",
                      "The serial port of a device. Give it once per device to update several "
                      "at once; the same port twice is an error.",
                      "NAME"});
    parser.addOption({"image", "A packed image file instead of the embedded image.", "FILE"});
    parser.addOption({"retries",
                      "Update a device again from the start, up to N more times, when its update "
                      "fails after its port was opened (default 0).",
                      "N"});
    parser.addOption({"json",
                      "Write one JSON object per device and attempt to standard output, and "
                      "nothing else there; with --list-ports, one per port."});
    parser.addOption({"log", "Append the same JSON line per device and attempt to FILE.", "FILE"});
    parser.addOption({"quiet", "Show only errors and the result."});
    parser.addOption({"trace", "Show every frame sent and received."});
    parser.addOption(
        {"list-ports",
         "List the system's serial ports, with what the system knows of them, and exit."});
    parser.addOption({"info", "Show the image's version and info text and exit."});
    parser.addHelpOption();
    parser.addVersionOption();
    if (!parser.parse(QCoreApplication::arguments())) return UsageError(parser.errorText());
    if (parser.isSet("help") || parser.isSet("help-all")) {
        // Qt's first line names the program by the path it was started with.
        const QString help = parser.helpText();
        std::fputs(qPrintable("Usage: brennix-flash [options]" + help.mid(help.indexOf('\n'))),
                   stdout);
        return kExitOk;
    }
    if (parser.isSet("version")) {
        PrintVersion();
        return kExitOk;
    }
    if (!parser.positionalArguments().isEmpty()) {
        return UsageError("unexpected argument '" + parser.positionalArguments().front() + "'");
    }

    QString problem;
    const auto imagePath = SingleValue(parser, "image", &problem);
    const auto retriesText = SingleValue(parser, "retries", &problem);
    const auto logPath = SingleValue(parser, "log", &problem);
    if (!problem.isEmpty()) return UsageError(problem);
    int retries = 0;
    if (retriesText) {
        bool number = false;
        retries = retriesText->toInt(&number);
        if (!number || retries < 0 || retries > 1000) {
            return UsageError("--retries takes a whole number from 0 to 1000, not '" +
                              *retriesText + "'");
        }
    }
    const bool json = parser.isSet("json");

    if (parser.isSet("list-ports")) return ListPorts(json);

    std::vector<std::string> ports;
    std::vector<std::string> identities;
    for (const QString& name : parser.values("port")) {
        if (name.isEmpty()) return UsageError("--port needs a value; it was given empty");
        const std::string port = QFile::encodeName(name).toStdString();
        // The same device under two names (a link, another node of it) is still one device.
        const std::string identity = brennix::PortIdentity(port);
        for (std::size_t i = 0; i < ports.size(); ++i) {
            if (identities[i] == (identity.empty() ? port : identity)) {
                return UsageError(ports[i] == port
                                      ? "--port " + name + " was given twice"
                                      : "--port " + QString::fromStdString(ports[i]) +
                                            " and --port " + name + " are the same port");
            }
        }
        ports.push_back(port);
        identities.push_back(identity.empty() ? port : identity);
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
            PrintLines(stderr,
                       "'" + path + "' does not look like a packed image: " + e.what() + "\n" +
                           kMakeImageHint,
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
    if (ports.empty()) return UsageError("--port is required");

    QFile log;
    if (logPath) {
        log.setFileName(*logPath);
        if (!OpenLog(log, &problem)) return UsageError(problem);
    }

    brennix::flash::LineSettings settings;
    settings.ports = ports;
    settings.retries = retries;
    settings.trace = parser.isSet("trace");
    settings.json = json;
    settings.quiet = parser.isSet("quiet");
    settings.terminal = brennix::StdoutIsTerminal();
    settings.columns = brennix::TerminalColumns();
    settings.log = logPath ? &log : nullptr;

    brennix::RaiseOpenFileLimit();
    brennix::CatchStopSignals(g_stopSignal);
    if (!settings.json && !settings.quiet) {
        std::printf("%s\n", brennix::TitleText(image->Header()).c_str());
        std::printf(
            ports.size() == 1 ? "Writing update...\n" : "Writing update to %zu devices...\n",
            ports.size());
        std::fflush(stdout);
    }
    const brennix::flash::LineResult result =
        brennix::flash::RunLine(*image, settings, g_stopSignal);
    if (ports.size() > 1 && !settings.json) {
        std::printf("\n%s", brennix::flash::SummaryTable(result.finals).c_str());
        std::fflush(stdout);
    }
    if (g_stopSignal.load() != 0) return kExitSignalBase + g_stopSignal.load();
    const bool allOk = std::all_of(result.finals.begin(), result.finals.end(),
                                   [](const brennix::flash::Attempt& a) { return a.outcome.ok; });
    return allOk && !result.logFailed ? kExitOk : kExitFailed;
}
