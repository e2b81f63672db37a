#pragma once
// What the window manager will put around a window it has not framed yet.
#include <QMargins>
#include <QWindow>
#include <optional>

namespace brennix::app {

// The frame that the window manager says it will give `window` (created, not
// yet shown), or nothing where there is no window manager to ask, or it does
// not answer in time.
std::optional<QMargins> AnnouncedFrame(const QWindow& window);

}  // namespace brennix::app
