#include "Artwork.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <array>

namespace brennix::app {

namespace {

QPixmap Render(const QString& resource, QSize size, qreal dpr) {
    QSvgRenderer svg(resource);
    QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    if (svg.isValid()) {
        QPainter p(&image);
        svg.render(&p);
    }
    image.setDevicePixelRatio(dpr);
    return QPixmap::fromImage(image);
}

}  // namespace

QPixmap ProductArt(qreal devicePixelRatio) {
    return Render(":/brennix/app/product.svg", {60, 180}, devicePixelRatio);
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (const qreal dpr : {1.0, 2.0})
        icon.addPixmap(Render(":/brennix/app/app-icon.svg", {32, 32}, dpr));
    return icon;
}

QPixmap BoxIcon(int index, qreal devicePixelRatio) {
    static const std::array<const char*, 4> kFiles{"warning.svg", "error.svg", "information.svg",
                                                   "confirmation.svg"};
    if (index < 0 || index >= static_cast<int>(kFiles.size())) return {};
    return Render(QString(":/brennix/app/") + kFiles[static_cast<std::size_t>(index)], {32, 32},
                  devicePixelRatio);
}

}  // namespace brennix::app
