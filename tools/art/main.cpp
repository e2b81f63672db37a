// brennix-art: draws the window's SVG artwork into PNG files, once for plain
// and once for doubled screens, so that the program itself needs no SVG
// renderer (Windows builds carry only Qt's base modules).
//
//   brennix-art OUT_DIR FILE.svg...   writes OUT_DIR/FILE.png and OUT_DIR/FILE@2x.png
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv) {
    // Text in the artwork needs fonts, which need a platform; no display is.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = QGuiApplication::arguments();
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: brennix-art OUT_DIR FILE.svg...\n");
        return 2;
    }
    const QString& out = args[1];
    for (const QString& file : args.mid(2)) {
        QSvgRenderer svg(file);
        if (!svg.isValid()) {
            std::fprintf(stderr, "brennix-art: cannot read %s\n", qPrintable(file));
            return 1;
        }
        const QString base = out + "/" + QFileInfo(file).completeBaseName();
        for (const int scale : {1, 2}) {
            QImage image(svg.defaultSize() * scale, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            svg.render(&painter);
            painter.end();
            const QString name = base + (scale == 1 ? ".png" : "@2x.png");
            if (!image.save(name, "PNG")) {
                std::fprintf(stderr, "brennix-art: cannot write %s\n", qPrintable(name));
                return 1;
            }
        }
    }
    return 0;
}
