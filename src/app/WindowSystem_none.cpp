#include "WindowSystem.h"

namespace brennix::app {

// The platform knows a window's frame as soon as the window is made.
std::optional<QMargins> AnnouncedFrame(const QWindow&) { return std::nullopt; }

// Captions here are Qt's own alone.
void WriteNativeCaption(QWindow&, const QString&) {}

}  // namespace brennix::app
