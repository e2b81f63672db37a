#pragma once
// The window's record of every update: one line of the flasher's records per
// update, in a log of the user's own.
#include <QByteArray>
#include <QString>
#include <optional>
#include <string>

namespace brennix::app {

// Windows: %LOCALAPPDATA%\Brennix Update\updates.jsonl, or updates.jsonl
// beside the program while portable.txt lies there (a portable copy);
// elsewhere $XDG_STATE_HOME/brennix-update/updates.jsonl (~/.local/state by
// default). Needs the application object.
QString UpdateLogPath();

// Shows the folder of the log in the system's file manager, made first if
// need be; false when it could not be made or shown.
bool OpenLogFolder();

// Appends the record as one line, whole and on disk as the flasher does; the
// reason when it could not be kept.
std::optional<std::string> AppendRecord(const QString& path, const QByteArray& record);

}  // namespace brennix::app
