// Draws the program's icon, the save-report picture of the window enlarged
// three times without smoothing, into a 48 x 48 PNG with a transparent
// background: draw-icon OUTPUT.png
#include "app/Pictures.h"

#include <QGuiApplication>
#include <QImage>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: draw-icon OUTPUT.png\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QPixmap strip = SaveReportStrip();
    const int side = strip.height();
    const QImage icon = strip.copy(0, 0, side, side)
                            .toImage()
                            .convertToFormat(QImage::Format_ARGB32)
                            .scaled(3 * side, 3 * side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    if (!icon.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "draw-icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
