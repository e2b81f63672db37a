#include "FrameExtents.h"

namespace brennix::app {

// The platform knows a window's frame as soon as the window is made.
std::optional<QMargins> AnnouncedFrame(const QWindow&) { return std::nullopt; }

}  // namespace brennix::app
