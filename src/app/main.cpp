// brennix-update: the technician's window for flashing the embedded firmware.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

#include "brennix/app/App.h"
#include "brennix/app/AppTexts.h"
#include "brennix/bios/EmbeddedImage.h"
#include "brennix/cli/Terminal.h"
#include "brennix/cli/Version.h"
#include "brennix/update/Image.h"
#include "brennix/update/Record.h"

namespace {

// Answered before the window system is asked for anything, so they work without a display.
int AnswerOnTheTerminal(const QStringList& arguments) {
    for (const QString& a : arguments) {
        if (a == "--help" || a == "-h") {
            std::fputs(brennix::Text(brennix::AppText::kHelp), stdout);
            return 0;
        }
        if (a == "--version" || a == "-v") {
            const std::string text = brennix::VersionText(
                "brennix-update", brennix::ImageSummaryWithHash(brennix::EmbeddedImageBlock()));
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
    // A file-size limit fails the record's write, which the window then says.
    brennix::TreatFileSizeLimitAsWriteError();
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
            // A point whatever the locale: scripts read the number.
            const QString ms = QString::number(sinceStart.nsecsElapsed() / 1e6, 'f', 1);
            const std::string shown =
                brennix::Fill(brennix::Text(brennix::AppText::kShownAfter), {ms.toStdString()});
            std::fputs(shown.c_str(), stderr);
            QCoreApplication::quit();
        });
    }
    return app.exec();
}
