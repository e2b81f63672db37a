// brennix-update: the technician's window for flashing the embedded firmware.
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

#include "App.h"
#include "EmbeddedImage.h"

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    // As given: QApplication takes its own options (-reverse, -style …) out of argv.
    QStringList arguments;
    for (int k = 1; k < argc; ++k) arguments << QString::fromLocal8Bit(argv[k]);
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
