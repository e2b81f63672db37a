#pragma once
// Our top-level windows on the window system: placed by their frames, as a
// person sees them, also before the window manager has framed them, and
// captioned with their own captions alone.
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QWidget>

namespace brennix::app {

// The frame around `window`'s client area: the one it has, or before it was
// first shown the one its window manager says it will give it, else `guess`.
// Makes the platform window.
QMargins FrameOf(QWidget& window, QMargins guess = {});

// The top left of an `outer` frame centred in `area`, halves truncated
// towards zero.
QPoint CentredIn(QRect area, QSize outer);

// Puts the top left of `window`'s frame, `frame` around its client area, at
// `topLeft`.
void PlaceFrame(QWidget& window, QPoint topLeft, QMargins frame);

// The frame of `window` centred on its screen's available area.
void CentreOnScreen(QWidget& window);

// Keeps `window`'s caption on the window system as the window has it, without
// the application's title that Qt adds to it on some systems. Makes the
// platform window.
void ShowCaptionAlone(QWidget& window);

}  // namespace brennix::app
