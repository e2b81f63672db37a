#include <QCoreApplication>
#include <QDir>

#include "UpdateLog.h"

namespace brennix::app {

QString UpdateLogPath() {
    // A portable copy (the zip) keeps its records beside itself, so that they
    // travel with it, while its marker is there.
    const QString programs = QCoreApplication::applicationDirPath();
    if (!programs.isEmpty() && QDir(programs).exists("portable.txt"))
        return QDir(programs).filePath("updates.jsonl");
    return QDir(qEnvironmentVariable("LOCALAPPDATA", QDir::homePath()))
        .filePath("Brennix Update/updates.jsonl");
}

}  // namespace brennix::app
