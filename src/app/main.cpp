// brennix-update: the technician's window for flashing the embedded firmware.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "UpdateLog.h"
#include "brennix/app/App.h"
#include "brennix/app/AppTexts.h"
#include "brennix/bios/EmbeddedImage.h"
#include "brennix/cli/OptionTable.h"
#include "brennix/cli/Terminal.h"
#include "brennix/cli/Version.h"
#include "brennix/record/Record.h"
#include "brennix/update/Image.h"

namespace {

enum class Answer { kHelp, kVersion, kOpenLogFolder };

// The first of the window's own options that was given; Qt's and the
// publishing number are left to them.
struct Asked {
    std::optional<Answer> answer;
};
template <Answer A>
bool Ask(Asked& asked, std::string_view, std::string*) {
    if (!asked.answer) asked.answer = A;
    return true;
}
constexpr brennix::OptionRow<Asked> kOptions[] = {
    {"help", 'h', nullptr, 0, brennix::Text(brennix::CliText::kHelpOption), Ask<Answer::kHelp>},
    {"version", 'v', nullptr, 0, brennix::Text(brennix::AppText::kOptionVersion),
     Ask<Answer::kVersion>},
    {"open-log-folder", 0, nullptr, 0, brennix::Text(brennix::AppText::kOptionOpenLogFolder),
     Ask<Answer::kOpenLogFolder>},
};

std::optional<Answer> AnswerAskedFor(const std::vector<std::string>& arguments) {
    Asked asked;
    brennix::OptionParser<Asked>(kOptions, brennix::OptionRules{.leaveOthers = true})
        .Parse(arguments, asked, nullptr);
    return asked.answer;
}

// Where the records go, as the person reads it; needs the application object.
std::string RecordsGo() {
    return brennix::Fill(brennix::Text(brennix::AppText::kRecordsGo),
                         {QDir::toNativeSeparators(brennix::app::UpdateLogPath()).toStdString()});
}

std::string AnswerText(Answer answer) {
    if (answer == Answer::kHelp) {
        return brennix::Text(brennix::AppText::kHelpHead) +
               brennix::OptionsHelp<Asked>(kOptions, {}) +
               brennix::Fill(brennix::Text(brennix::AppText::kHelpTail), {RecordsGo()});
    }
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
    const std::vector<std::string> given = brennix::ProgramArguments(argc, argv);
    QStringList arguments;
    for (const std::string& a : given) arguments << QString::fromStdString(a);
    if (const std::optional<Answer> answer = AnswerAskedFor(given))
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
