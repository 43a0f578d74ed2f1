// The chart of the report drawn with QPainter: on screen in a window of its
// own that follows the report as lines arrive, and into PNG and SVG files.
// What is drawn where comes from the core's TChartLayout.
#pragma once

#include "report/ChartModel.h"
#include "report/ReportLines.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QFileDialog;
class QPainter;
class QPushButton;
class QScrollArea;

namespace r2p {

// Bar colours: green, yellow and red as the maximum-spread field shows them;
// a light grey for a kernel with a single result.
QColor ColorOfSpreadClass(TSpreadClass spreadClass);
// Draws the whole chart (background, title, legend, grid, bars, whiskers,
// labels, the axis and its label) into a device at least layout.Width x
// layout.Height.
void PaintChart(QPainter& painter, const TChartLayout& layout);
// The chart of the report lines as an image of the layout's size.
QImage RenderChart(const std::vector<std::string>& lines, int width = DefaultChartWidth);

enum class TChartFormat { Png, Svg };
// The format a file name asks for: SVG for a name ending in ".svg" in any
// case, PNG otherwise.
TChartFormat ChartFormatOf(const QString& path);
// Renders the chart of the lines and saves it in the format with
// SaveFileSafely: through a temporary file renamed into place, every write
// and the close checked, so that a failure leaves an old file as it was.
// False with one line of text naming the file and the system's reason.
bool SaveChart(const std::vector<std::string>& lines, const QString& path, TChartFormat format, QString& error,
               int width = DefaultChartWidth);
inline bool SaveChartPng(const std::vector<std::string>& lines, const QString& path, QString& error)
{
    return SaveChart(lines, path, TChartFormat::Png, error);
}

// Where a window whose frame has `size` goes beside the frame `main` within
// `area`: to its right, else to its left, else below it, where it fits
// whole; where none does, the place inside the area that covers the least
// of `keepClear`, then of `main`. Its frame's top-left corner.
QPoint ChartPlacement(const QRect& main, const QRect& keepClear, const QSize& size, const QRect& area);

inline constexpr const char* ChartWindowCaption = "Chart";
inline constexpr int ChartRefreshMs = 250; // how often the window looks for new report lines
inline constexpr const char* ChartFileName = "ComplexRectToPolBenchChart.png";

class TChartCanvas;

class TChartWindow : public QWidget {
    Q_OBJECT
public:
    // A top-level window over the report, which must outlive it.
    TChartWindow(const TReportLines& report, QWidget* parent = nullptr);
    // Lays the chart out again when the report changed since the last look;
    // `now` paints at once (for use while a command holds the event loop).
    // The window grows with the chart up to the height of its screen; the
    // chart scrolls beyond.
    void Refresh(bool now = false);
    const TChartLayout& Layout() const { return layout_; }

    // Seams: the run of the save dialog (returns the chosen file or an empty
    // string), the message a failed save shows.
    std::function<QString(QFileDialog&)> RunSaveDialog;
    std::function<void(const QString& title, const QString& text)> ShowErrorMessage;
    // Where the save dialog opens when the user may write there (SaveDialogFolder).
    QString ProgramFolder;
    // Whether the report may be read now: false while a command on another
    // thread changes it, when only Refresh(true) (called while the command
    // waits for its repaint) looks at it.
    std::function<bool()> ReportReadable = [] { return true; };

    // The Save button and Ctrl+S: asks for a file and saves the chart as the
    // window shows it, as PNG or SVG by the name's suffix; a name without
    // either gets the suffix of the chosen file type.
    void SaveClick();
    // Moves the window beside the main window's frame (ChartPlacement) on
    // the screen that holds it; `keepClear` is the part of the main window
    // (its report pane, in screen coordinates) to cover least where no side
    // has room.
    void PlaceBeside(const QRect& frame, const QRect& keepClear);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layOut(int width);
    int fittingHeight() const;
    const TReportLines& report_;
    uint64_t shownVersion_ = 0;
    TChartLayout layout_;
    QTimer timer_;
    QScrollArea* scroll_ = nullptr;
    TChartCanvas* canvas_ = nullptr;
    QPushButton* save_ = nullptr;
    QFileDialog* saveDialog_ = nullptr;
    friend class TChartCanvas;
};

} // namespace r2p
