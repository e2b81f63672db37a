#include <windows.h>

#include "WindowSystem.h"

namespace brennix::app {

// Windows knows a window's frame as soon as the window is made.
std::optional<QMargins> AnnouncedFrame(const QWindow&) { return std::nullopt; }

void WriteNativeCaption(QWindow& window, const QString& caption) {
    SetWindowTextW(reinterpret_cast<HWND>(window.winId()),
                   reinterpret_cast<const wchar_t*>(caption.utf16()));
}

}  // namespace brennix::app
