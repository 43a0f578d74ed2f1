#include "window/Pictures.h"

#include <QBitmap>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

namespace r2p {

namespace {
constexpr int Side = 16;
const QColor Transparent(0, 128, 128); // the bottom-left pixel's colour
constexpr int ScreenDotsPerInch = 96;

// Draws the strip, two 16 x 16 images in logical pixels, at the given device
// pixel ratio; disabled images are drawn in greys.
template <class TDraw>
QPixmap Strip(qreal ratio, TDraw draw)
{
    QImage strip(QSize(2 * Side, Side) * ratio, QImage::Format_RGB32);
    strip.setDevicePixelRatio(ratio);
    strip.fill(Transparent);
    QPainter p(&strip);
    draw(p, false);
    p.translate(Side, 0);
    draw(p, true);
    p.end();
    // The colour of the bottom-left pixel is the transparent one.
    QPixmap pixmap = QPixmap::fromImage(strip);
    pixmap.setMask(QBitmap::fromImage(strip.createMaskFromColor(strip.pixel(0, strip.height() - 1), Qt::MaskInColor)));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QColor Shade(const QColor& c, bool disabled) { return disabled ? QColor(128, 128, 128) : c; }

// The save-report picture, also the program's icon: a document, a red arrow
// down to a diskette.
void DrawSaveReport(QPainter& p, bool off)
{
    // A document at the back.
    p.setPen(Shade(Qt::black, off));
    p.setBrush(off ? QColor(192, 192, 192) : Qt::white);
    p.drawRect(1, 0, 8, 9);
    p.drawLine(3, 3, 7, 3);
    p.drawLine(3, 5, 7, 5);
    // A red arrow from the document down to the diskette.
    p.setPen(QPen(Shade(Qt::red, off), 2));
    p.drawLine(11, 1, 11, 7);
    p.setPen(Qt::NoPen);
    p.setBrush(Shade(Qt::red, off));
    p.drawPolygon(QPolygon({QPoint(8, 6), QPoint(15, 6), QPoint(11, 10)}));
    // The diskette.
    p.setPen(Shade(Qt::black, off));
    p.setBrush(Shade(QColor(0, 0, 128), off));
    p.drawRect(4, 8, 11, 7);
    p.setBrush(off ? QColor(192, 192, 192) : Qt::white);
    p.drawRect(6, 8, 7, 3);
    p.setBrush(Shade(QColor(192, 192, 192), off));
    p.drawRect(7, 12, 5, 3);
}
} // namespace

QPixmap SaveReportStrip(qreal devicePixelRatio)
{
    return Strip(devicePixelRatio, DrawSaveReport);
}

QPixmap PrintReportStrip(qreal devicePixelRatio)
{
    return Strip(devicePixelRatio, [](QPainter& p, bool off) {
        p.setPen(Shade(Qt::black, off));
        // Paper coming out of the top.
        p.setBrush(off ? QColor(192, 192, 192) : Qt::white);
        p.drawRect(4, 1, 8, 5);
        // The printer body and its tray.
        p.setBrush(Shade(QColor(192, 192, 192), off));
        p.drawRect(1, 6, 14, 6);
        p.setBrush(Shade(QColor(128, 128, 128), off));
        p.drawRect(3, 12, 10, 2);
        // A green lamp.
        p.setPen(Qt::NoPen);
        p.setBrush(Shade(QColor(0, 160, 0), off));
        p.drawRect(12, 8, 2, 2);
    });
}

QPixmap ChartReportStrip(qreal devicePixelRatio)
{
    return Strip(devicePixelRatio, [](QPainter& p, bool off) {
        // Three bars in the traffic-light colours on a base line.
        p.setPen(Shade(Qt::black, off));
        p.setBrush(Shade(QColor(0, 128, 0), off));
        p.drawRect(2, 8, 3, 6);
        p.setBrush(Shade(QColor(255, 255, 0), off));
        p.drawRect(6, 3, 3, 11);
        p.setBrush(Shade(QColor(255, 0, 0), off));
        p.drawRect(10, 6, 3, 8);
        p.drawLine(1, 14, 14, 14);
        // A whisker over the middle bar.
        p.drawLine(7, 1, 7, 3);
        p.drawLine(6, 1, 8, 1);
    });
}

QPixmap CloseStrip(qreal devicePixelRatio)
{
    return Strip(devicePixelRatio, [](QPainter& p, bool off) {
        // A door with its handle, left ajar.
        p.setPen(Shade(Qt::black, off));
        p.setBrush(Shade(QColor(128, 64, 0), off));
        p.drawRect(3, 1, 9, 14);
        p.setBrush(Shade(QColor(255, 255, 0), off));
        p.drawRect(9, 7, 2, 2);
        // A red cross for "close".
        p.setPen(QPen(Shade(Qt::red, off), 2));
        p.drawLine(11, 10, 15, 14);
        p.drawLine(15, 10, 11, 14);
    });
}

QIcon IconFromStrip(const QPixmap& strip)
{
    // copy() counts device pixels.
    const int side = strip.height();
    QPixmap normal = strip.copy(0, 0, side, side);
    QPixmap disabled = strip.copy(side, 0, side, side);
    normal.setDevicePixelRatio(strip.devicePixelRatio());
    disabled.setDevicePixelRatio(strip.devicePixelRatio());
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(disabled, QIcon::Disabled);
    return icon;
}

QImage ProgramIconImage(int side)
{
    const QPixmap strip = SaveReportStrip();
    const int picture = strip.height();
    return strip.copy(0, 0, picture, picture)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32)
        .scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

QIcon ProgramIcon()
{
    QIcon icon;
    for (int side : ProgramIconSizes)
        icon.addPixmap(QPixmap::fromImage(ProgramIconImage(side)));
    return icon;
}

QByteArray ProgramIconSvg()
{
    return PaintSvg(QSize(Side, Side), "rect2polar-bench", [](QPainter& p) {
        // The raster picture puts a one-pixel line on the pixel right of and
        // below its coordinate; half a pixel over, the vector strokes cover
        // the same squares.
        p.translate(0.5, 0.5);
        DrawSaveReport(p, false);
    });
}

QByteArray PaintSvg(QSize size, const QString& title, const std::function<void(QPainter&)>& paint)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(size);
    svg.setViewBox(QRect(QPoint(0, 0), size));
    svg.setTitle(title);
    svg.setResolution(ScreenDotsPerInch); // one pixel of the drawing is one pixel of a common screen
    QPainter painter(&svg);
    paint(painter);
    painter.end();
    return buffer.data();
}

} // namespace r2p
