#include "Artwork.h"

#include <array>

namespace brennix::app {

namespace {

// The picture drawn for plain screens, or the one for doubled screens where
// each pixel of the window is more than one of the screen.
QPixmap Load(const QString& name, qreal dpr) {
    const bool doubled = dpr > 1.0;
    QPixmap pixmap(":/brennix/app/" + name + (doubled ? "@2x.png" : ".png"));
    pixmap.setDevicePixelRatio(doubled ? 2.0 : 1.0);
    return pixmap;
}

}  // namespace

QPixmap ProductArt(qreal devicePixelRatio) { return Load("product", devicePixelRatio); }

QIcon ApplicationIcon() {
    QIcon icon;
    for (const qreal dpr : {1.0, 2.0}) icon.addPixmap(Load("app-icon", dpr));
    return icon;
}

QPixmap BoxIcon(int index, qreal devicePixelRatio) {
    static const std::array<const char*, 4> kNames{"warning", "error", "information",
                                                   "confirmation"};
    if (index < 0 || index >= static_cast<int>(kNames.size())) return {};
    return Load(kNames[static_cast<std::size_t>(index)], devicePixelRatio);
}

}  // namespace brennix::app
