#include "app/Pictures.h"

#include <QBitmap>
#include <QImage>
#include <QPainter>

namespace {
constexpr int Side = 16;
const QColor Transparent(0, 128, 128); // the bottom-left pixel's colour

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
} // namespace

QPixmap SaveReportStrip(qreal devicePixelRatio)
{
    return Strip(devicePixelRatio, [](QPainter& p, bool off) {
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
    });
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
