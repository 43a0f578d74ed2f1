// The pictures of the two tool buttons and of the close button, drawn by the
// program: a 32 x 16 strip holding the normal image and the disabled image,
// the bottom-left pixel's colour drawn transparent. Each is drawn at the
// device pixel ratio given (32 x 16 logical pixels, ratio times as many
// device pixels), so that it stays sharp on a high-density screen.
#pragma once

#include <QIcon>
#include <QPixmap>

QPixmap SaveReportStrip(qreal devicePixelRatio = 1.0);
QPixmap PrintReportStrip(qreal devicePixelRatio = 1.0);
QPixmap CloseStrip(qreal devicePixelRatio = 1.0);
// An icon with the left half as its normal and the right half as its
// disabled image.
QIcon IconFromStrip(const QPixmap& strip);
