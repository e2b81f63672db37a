// brennix-update: the technician's window for flashing the embedded firmware.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <optional>

#include "UpdateLog.h"
#include "brennix/app/App.h"
#include "brennix/app/AppTexts.h"
#include "brennix/bios/EmbeddedImage.h"
#include "brennix/cli/Terminal.h"
#include "brennix/cli/Version.h"
#include "brennix/record/Record.h"
#include "brennix/update/Image.h"

namespace {

enum class Answer { kHelp, kVersion, kOpenLogFolder };

std::optional<Answer> AnswerAskedFor(const QStringList& arguments) {
    for (const QString& a : arguments) {
        if (a == "--help" || a == "-h") return Answer::kHelp;
        if (a == "--version" || a == "-v") return Answer::kVersion;
        if (a == "--open-log-folder") return Answer::kOpenLogFolder;
    }
    return std::nullopt;
}

// Where the records go, as the person reads it; needs the application object.
std::string RecordsGo() {
    return brennix::Fill(brennix::Text(brennix::AppText::kRecordsGo),
                         {QDir::toNativeSeparators(brennix::app::UpdateLogPath()).toStdString()});
}

std::string AnswerText(Answer answer) {
    if (answer == Answer::kHelp)
        return brennix::Fill(brennix::Text(brennix::AppText::kHelp), {RecordsGo()});
    return brennix::VersionText("brennix-update",
                                brennix::ImageSummaryWithHash(brennix::EmbeddedImageBlock())) +
           RecordsGo() + "\n";
}

// --help and --version on standard output where someone reads it, which
// needs no window system; else, as a window program started from a console
// or from nowhere, in a box of its own.
int Answered(Answer answer, int argc, char** argv) {
    if (answer != Answer::kOpenLogFolder && brennix::WindowProgramOutputIsRead()) {
        QCoreApplication core(argc, argv);
        std::fputs(AnswerText(answer).c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    QApplication app(argc, argv);
    if (answer == Answer::kOpenLogFolder) {
        if (brennix::app::OpenLogFolder()) return 0;
        const QString folder =
            QDir::toNativeSeparators(QFileInfo(brennix::app::UpdateLogPath()).absolutePath());
        std::fputs((brennix::Fill(brennix::Text(brennix::AppText::kLogFolderNotShown),
                                  {folder.toStdString()}) +
                    "\n")
                       .c_str(),
                   stderr);
        return 1;
    }
    QMessageBox box(QMessageBox::Information,
                    QString::fromUtf8(brennix::Text(brennix::AppText::kAnswerTitle)),
                    "<pre>" + QString::fromStdString(AnswerText(answer)).toHtmlEscaped() + "</pre>",
                    QMessageBox::Ok);
    box.setTextFormat(Qt::RichText);
    box.exec();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer sinceStart;
    sinceStart.start();
    // As given: QApplication takes its own options (-reverse, -style …) out of argv.
    QStringList arguments;
    for (int k = 1; k < argc; ++k) arguments << QString::fromLocal8Bit(argv[k]);
    if (const std::optional<Answer> answer = AnswerAskedFor(arguments))
        return Answered(*answer, argc, argv);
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
