#include <QDir>

#include "UpdateLog.h"

namespace brennix::app {

QString UpdateLogPath() {
    // An XDG_STATE_HOME that is not absolute is to be ignored.
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || QDir::isRelativePath(state))
        state = QDir::home().filePath(".local/state");
    return QDir(state).filePath("brennix-update/updates.jsonl");
}

}  // namespace brennix::app
