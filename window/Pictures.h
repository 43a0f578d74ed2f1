// The pictures of the three tool buttons and of the close button, drawn by the
// program: a 32 x 16 strip holding the normal image and the disabled image,
// the bottom-left pixel's colour drawn transparent. Each is drawn at the
// device pixel ratio given (32 x 16 logical pixels, ratio times as many
// device pixels), so that it stays sharp on a high-density screen.
#pragma once

#include <QByteArray>
#include <QIcon>
#include <QImage>
#include <QPixmap>

#include <functional>

class QPainter;

namespace r2p {

QPixmap SaveReportStrip(qreal devicePixelRatio = 1.0);
QPixmap PrintReportStrip(qreal devicePixelRatio = 1.0);
QPixmap ChartReportStrip(qreal devicePixelRatio = 1.0);
QPixmap CloseStrip(qreal devicePixelRatio = 1.0);
// An icon with the left half as its normal and the right half as its
// disabled image.
QIcon IconFromStrip(const QPixmap& strip);

// The program's icon is the save-report picture, at the sizes it is
// installed in (share/icons/hicolor/NxN/apps) and the window offers.
inline constexpr int ProgramIconSizes[] = {16, 32, 48, 64, 128};
// The picture enlarged to side x side pixels (a multiple of 16) without
// smoothing, on a transparent background.
QImage ProgramIconImage(int side);
// Every size of ProgramIconSizes in one icon, for the window.
QIcon ProgramIcon();
// The same drawing as scalable SVG on a 16 x 16 canvas.
QByteArray ProgramIconSvg();

// An SVG document of the given size in pixels, drawn by `paint`.
QByteArray PaintSvg(QSize size, const QString& title, const std::function<void(QPainter&)>& paint);

} // namespace r2p
