#pragma once
// What the window system knows of our windows that Qt does not say, and what
// Qt writes there that we write otherwise.
#include <QMargins>
#include <QString>
#include <QWindow>
#include <optional>

namespace brennix::app {

// The frame that the window manager says it will give `window` (created, not
// yet shown), or nothing where there is no window manager to ask, or it does
// not answer in time.
std::optional<QMargins> AnnouncedFrame(const QWindow& window);

// Writes `caption` as the window's caption on the window system, as it is:
// Qt adds the application's title to the captions it writes there.
void WriteNativeCaption(QWindow& window, const QString& caption);

}  // namespace brennix::app
