// The pictures of the three tool buttons and of the close button, drawn by the
// program: a 32 x 16 strip holding the normal image and the disabled image,
// the bottom-left pixel's colour drawn transparent.
#pragma once

#include <QIcon>
#include <QPixmap>

QPixmap SaveReportStrip();
QPixmap PrintReportStrip();
QPixmap ChartReportStrip();
QPixmap CloseStrip();
// An icon with the left half as its normal and the right half as its
// disabled image.
QIcon IconFromStrip(const QPixmap& strip);
