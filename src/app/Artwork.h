#pragma once
// The program's pictures, drawn at build time from the SVG sources in resources/app.
#include <QIcon>
#include <QPixmap>

namespace brennix::app {

// Image1 of the main window, 60 x 180.
QPixmap ProductArt(qreal devicePixelRatio);
// The application icon, 32 x 32.
QIcon ApplicationIcon();
// Message-box icon 0 warning, 1 error, 2 information, 3 confirmation; 32 x 32,
// transparent around the picture. A null pixmap for any other index.
QPixmap BoxIcon(int index, qreal devicePixelRatio);

}  // namespace brennix::app
