/*
 * Appends update records to a log file and shows that file's folder; a folder or file that cannot
 * be had ends the append early with its reason.
 */
#include "UpdateLog.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include "brennix/cli/OutputFile.h"

namespace brennix::app {

std::optional<std::string> AppendRecord(const QString& path, const QByteArray& record) {
    // Walked to as the log itself is: no link that another user may have planted.
    if (std::string why =
            MakeFolders(QDir::toNativeSeparators(QFileInfo(path).absolutePath()).toStdString());
        !why.empty()) {
        return why;
    }
    const OutputFile log =
        OpenOutputFile(QDir::toNativeSeparators(path).toStdString(), OutputMode::kAppend);
    if (!log) return log.problem;
    std::optional<std::string> failure = AppendRecordLine(log.fd, record.toStdString());
    // Reached whether or not the line was written, so a failed write does not leave the descriptor
    // open.
    CloseOutputFile(log.fd);
    return failure;
}

bool OpenLogFolder() {
    const QString folder = QFileInfo(UpdateLogPath()).absolutePath();
    // mkpath also succeeds for a folder that already exists; when it fails, nothing is opened.
    return QDir().mkpath(folder) && QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

}  // namespace brennix::app
