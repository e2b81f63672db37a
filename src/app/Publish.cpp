/*
 * Decides whether the program was started to publish itself and, if so, copies the executable
 * under a name stamped with the firmware version. RunPublishing drives it: it asks
 * PublishingWanted first and does nothing when that says no, then takes the name from
 * PublishedFileName, logs it and copies. Empty fields of the context fall back to the running
 * program, the current directory and the platform's window lookup, so a caller can replace each
 * one separately.
 */
#include "brennix/app/Publish.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

#include "brennix/app/AppTexts.h"
#include "brennix/app/Debug.h"
#include "brennix/app/WindowClass.h"
#include "brennix/config/BrennixConfig.h"

namespace brennix::app {

namespace {

#ifdef Q_OS_WIN
constexpr bool kExecutablesHaveExtension = true;
#else
constexpr bool kExecutablesHaveExtension = false;
#endif

constexpr const char* kDistFolder = "dist";

}  // namespace

bool PublishingWanted(const PublishContext& context) {
    // Compared as text: no sign, no leading zeros, no spaces.
    if (context.arguments.size() != 1 ||
        context.arguments.front() != QLatin1String(config::kPublishCode)) {
        return false;
    }
    const std::function<bool(const QString&)> exists =
        context.windowClassExists ? context.windowClassExists : [](const QString& name) {
            return TopLevelWindowClassExists(name.toStdString());
        };
    return exists(QString::fromLatin1(kBuilderWindowClass));
}

QString PublishedFileName(const QString& executableFileName, int verMajor, int verMinor,
                          bool executablesHaveExtension) {
    const QString digits = QString::number(verMajor) + QString::number(verMinor);
    if (!executablesHaveExtension) return executableFileName + digits;
    // Only the last dot counts: "My.Tool.exe" with 1.4 becomes "My.Tool14.exe", and a name without
    // a dot is kept whole before the digits.
    const qsizetype dot = executableFileName.lastIndexOf('.');
    const QString base = dot < 0 ? executableFileName : executableFileName.left(dot);
    return base + digits + ".exe";
}

bool RunPublishing(const PublishContext& context, const BiosHeader& header, TDebug& debug) {
    if (!PublishingWanted(context)) return false;
    debug.show();

    const QString executable = context.executablePath.isEmpty()
                                   ? QCoreApplication::applicationFilePath()
                                   : context.executablePath;
    const QString name = PublishedFileName(QFileInfo(executable).fileName(), header.VerMajor(),
                                           header.VerMinor(), kExecutablesHaveExtension);
    debug.Log(name);

    const QDir work(context.workingDirectory.isEmpty() ? QDir::currentPath()
                                                       : context.workingDirectory);
    // The folder is taken relative to the working directory and is not created here; when it is
    // missing, the copy fails and the log says why.
    const QString target = work.filePath(QString(kDistFolder) + '/' + name);
    // Given an error code, copy_file reports a failed copy through it instead of throwing.
    std::error_code error;
    std::filesystem::copy_file(QFileInfo(executable).filesystemAbsoluteFilePath(),
                               QFileInfo(target).filesystemAbsoluteFilePath(),
                               std::filesystem::copy_options::overwrite_existing, error);
    // The developer is watching the log; a copy that did not happen must not
    // pass for one that did.
    if (error) {
        debug.Log(QString::fromStdString(
            Fill(Text(AppText::kCopyFailed),
                 {QDir::toNativeSeparators(target).toStdString(), error.message()})));
    }
    // True means that the mode ran, even when the copy failed.
    return true;
}

}  // namespace brennix::app
