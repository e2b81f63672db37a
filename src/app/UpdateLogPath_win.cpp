/*
 * Places the log under LOCALAPPDATA, or the home folder when that is unset.
 */
#include <QDir>

#include "UpdateLog.h"

namespace brennix::app {

QString UpdateLogPath() {
    return QDir(qEnvironmentVariable("LOCALAPPDATA", QDir::homePath()))
        .filePath("Brennix Update/updates.jsonl");
}

}  // namespace brennix::app
