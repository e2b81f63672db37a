// brennix-update: the technician's window for flashing the embedded firmware.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

#include "brennix/app/App.h"
#include "brennix/bios/EmbeddedImage.h"
#include "brennix/cli/Version.h"
#include "brennix/update/Image.h"

namespace {

const char* const kHelp =
    "Usage: brennix-update [options]\n"
    "Writes the firmware image that it carries into a Brennix device on a serial port:\n"
    "choose the port, press START.\n\n"
    "Options:\n"
    "  -h, --help     Displays help on commandline options.\n"
    "  -v, --version  Displays version information and the embedded image.\n"
    "Qt's own options (-platform, -style, -reverse, ...) are taken as well.\n\n"
    "Exit codes: 0 the window was closed.\n"
    "Environment: BRENNIX_EXTRA_PORTS adds port names to the port list (separated like PATH).\n";

// Answered before the window system is asked for anything, so they work without a display.
int AnswerOnTheTerminal(const QStringList& arguments) {
    for (const QString& a : arguments) {
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (a == "--version" || a == "-v") {
            const std::string text = brennix::VersionText(
                "brennix-update", brennix::ImageSummaryOrWhy(brennix::EmbeddedImageBlock()));
            std::fputs(text.c_str(), stdout);
            return 0;
        }
    }
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    // As given: QApplication takes its own options (-reverse, -style …) out of argv.
    QStringList arguments;
    for (int k = 1; k < argc; ++k) arguments << QString::fromLocal8Bit(argv[k]);
    if (const int code = AnswerOnTheTerminal(arguments); code >= 0) return code;
    QApplication app(argc, argv);
    QApplication::setApplicationName("brennix-update");

    brennix::app::MainSetup setup;
    setup.imageBlock = brennix::EmbeddedImageBlock();
    setup.publish.arguments = arguments;

    brennix::app::TApp modules(std::move(setup));
    modules.Main.show();
    // For timing the start-up: leave as soon as the window has been shown.
    if (qEnvironmentVariableIsSet("BRENNIX_QUIT_WHEN_SHOWN")) {
        QTimer::singleShot(0, &app, [&] {
            std::fprintf(stderr, "shown after %.1f ms\n", sinceStart.nsecsElapsed() / 1e6);
            QCoreApplication::quit();
        });
    }
    return app.exec();
}
