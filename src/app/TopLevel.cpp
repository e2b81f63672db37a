#include "TopLevel.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include "WindowSystem.h"

namespace brennix::app {

QMargins FrameOf(QWidget& window, QMargins guess) {
    window.winId();
    const QWindow* handle = window.windowHandle();
    if (!handle) return guess;
    // Known once the window manager has framed the window; before that it
    // reads as none, which would place the client area where the frame goes.
    if (const QMargins known = handle->frameMargins(); !known.isNull()) return known;
    return AnnouncedFrame(*handle).value_or(guess);
}

QPoint CentredIn(QRect area, QSize outer) {
    return {area.left() + (area.width() - outer.width()) / 2,
            area.top() + (area.height() - outer.height()) / 2};
}

void PlaceFrame(QWidget& window, QPoint topLeft, QMargins frame) {
    // The client area's own place: where a window manager puts the frame for
    // a place that counts it depends on what the platform knew of the frame
    // when it asked.
    window.setGeometry(QRect(topLeft + QPoint(frame.left(), frame.top()), window.size()));
}

void CentreOnScreen(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QMargins frame = FrameOf(window);
    const QSize outer = window.size().grownBy(frame);
    PlaceFrame(window, CentredIn(screen->availableGeometry(), outer), frame);
}

void ShowCaptionAlone(QWidget& window) {
    window.winId();
    QWindow* handle = window.windowHandle();
    if (!handle) return;
    // Qt writes the caption when it changes and, on some systems, when the
    // window is shown: each time, ours is written after it.
    const auto write = [handle] { WriteNativeCaption(*handle, handle->title()); };
    QObject::connect(handle, &QWindow::windowTitleChanged, handle, write);
    QObject::connect(handle, &QWindow::visibleChanged, handle, [write](bool shown) {
        if (shown) write();
    });
}

}  // namespace brennix::app
