// The chart of the report drawn with QPainter: on screen in a window of its
// own that follows the report as lines arrive, and into an image for PNG
// files. What is drawn where comes from the core's TChartLayout.
#pragma once

#include "report/ChartModel.h"
#include "report/ReportLines.h"

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <string>
#include <vector>

class QPainter;

// Bar colours: green, yellow and red as the maximum-spread field shows them;
// a light grey for a kernel with a single result.
QColor ColorOfSpreadClass(TSpreadClass spreadClass);
// Draws the whole chart (background, title, legend, grid, bars, whiskers,
// labels) into a device at least layout.Width x layout.Height.
void PaintChart(QPainter& painter, const TChartLayout& layout);
// The chart of the report lines as an image of the layout's size.
QImage RenderChart(const std::vector<std::string>& lines, int width = DefaultChartWidth);
// Renders and writes a PNG; false with a message naming the file on failure.
bool SaveChartPng(const std::vector<std::string>& lines, const QString& path, QString& error);

inline constexpr const char* ChartWindowCaption = "Chart";
inline constexpr int ChartRefreshMs = 250; // how often the window looks for new report lines

class TChartWindow : public QWidget {
    Q_OBJECT
public:
    // A top-level window over the report, which must outlive it.
    TChartWindow(const TReportLines& report, QWidget* parent = nullptr);
    // Lays the chart out again when the report changed since the last look;
    // `now` paints at once (for use while a command holds the event loop).
    void Refresh(bool now = false);
    const TChartLayout& Layout() const { return layout_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layOut();
    const TReportLines& report_;
    uint64_t shownVersion_ = 0;
    bool laidOut_ = false;
    TChartLayout layout_;
    QTimer timer_;
};
