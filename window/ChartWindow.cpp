/*
 * Paints the chart that LayOutChart computes from the report's lines, with one painting routine
 * for the window's canvas, the PNG image and the SVG file. TChartWindow keeps the current layout
 * together with the report version it was made from. Its timer calls Refresh, which lays out again
 * only when that version has changed, and a change of the viewport's width does the same through
 * the event filter. The canvas reads the window's layout each time it paints, so a new layout
 * shows at the next paint. ChartPlacement works on plain rectangles and decides where the window
 * goes.
 */
#include "window/ChartWindow.h"

#include "report/ReportFile.h"
#include "window/MainForm.h"
#include "window/Pictures.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPaintEvent>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace r2p {

namespace {
constexpr int LegendSwatch = 10;
constexpr int LegendTop = 24;
constexpr int WhiskerCap = 4;
const QColor Background(Qt::white);
const QColor Grid(224, 224, 224);
const QColor Ink(Qt::black);

QFont ChartFont()
{
    QFont font("DejaVu Sans");
    // Set in pixels, not points, so that the text keeps its size against the layout's pixel boxes
    // whatever the resolution of the device.
    font.setPixelSize(11);
    return font;
}

QRect RectOf(const TChartRect& r) { return {r.X, r.Y, r.Width, r.Height}; }

void PaintLegend(QPainter& p, int left)
{
    const std::pair<TSpreadClass, const char*> entries[] = {
        {TSpreadClass::Green, "spread <= 2 %"}, {TSpreadClass::Yellow, "<= 5 %"},
        {TSpreadClass::Red, "> 5 %"}, {TSpreadClass::None, "single run"}};
    int x = left;
    for (const auto& [cls, text] : entries) {
        p.setPen(Ink);
        p.setBrush(ColorOfSpreadClass(cls));
        p.drawRect(x, LegendTop, LegendSwatch, LegendSwatch);
        const QString caption = QString::fromUtf8(text);
        // The y of drawText is the baseline, so the caption stands level with the swatch's lower
        // edge, at 24 + 10 = 34.
        p.drawText(x + LegendSwatch + 4, LegendTop + LegendSwatch, caption);
        // The caption began 14 pixels after x (swatch 10, gap 4), so a step of 22 plus its width
        // leaves 8 pixels before the next swatch.
        x += LegendSwatch + 12 + p.fontMetrics().horizontalAdvance(caption);
    }
}
} // namespace

QColor ColorOfSpreadClass(TSpreadClass spreadClass)
{
    switch (spreadClass) {
    case TSpreadClass::Green: return {0, 128, 0};
    case TSpreadClass::Yellow: return {255, 255, 0};
    case TSpreadClass::Red: return {255, 0, 0};
    // None leaves the switch for the grey below, as would a value outside the enumeration.
    case TSpreadClass::None: break;
    }
    return {192, 192, 192};
}

void PaintChart(QPainter& p, const TChartLayout& layout)
{
    // Pen, brush and font change many times below; the restore at the end gives the caller's back.
    p.save();
    p.setFont(ChartFont());
    p.fillRect(0, 0, layout.Width, layout.Height, Background);
    p.setPen(Ink);
    p.drawText(ChartSideMargin, 16, QString::fromUtf8(ChartTitle));
    PaintLegend(p, ChartSideMargin);
    const QRect plot = RectOf(layout.Plot);
    // The grid goes down before the rows, so that the bars cover it.
    for (const TChartTick& t : layout.Ticks) {
        p.setPen(Grid);
        p.drawLine(t.X, plot.top(), t.X, plot.bottom());
        p.setPen(Ink);
        const QString text = QString::fromStdString(t.Text);
        // Centres the text under its grid line: a text 30 pixels wide at X = 200 starts at 185.
        p.drawText(t.X - p.fontMetrics().horizontalAdvance(text) / 2, plot.bottom() + 16, text);
    }
    p.setPen(Ink);
    p.drawLine(plot.left(), plot.top(), plot.left(), plot.bottom());
    p.drawLine(plot.left(), plot.bottom(), plot.right(), plot.bottom());
    p.drawText(RectOf(layout.AxisLabelBox), Qt::AlignCenter, QString::fromUtf8(ChartAxisLabel));
    if (layout.Rows.empty())
        p.drawText(plot, Qt::AlignCenter, QString::fromUtf8(ChartEmptyText));
    for (const TChartRow& row : layout.Rows) {
        p.setPen(Ink);
        p.drawText(RectOf(row.LabelBox), Qt::AlignRight | Qt::AlignVCenter, QString::fromStdString(row.Label));
        p.drawText(RectOf(row.ValueBox), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(row.ValueText));
        // The bar's fill, then its outline just outside it, so that the fill
        // keeps its pure colour and a yellow bar still shows on white.
        const QRect bar = RectOf(row.BarBox);
        p.fillRect(bar, ColorOfSpreadClass(row.Bar.Class));
        // The legend left its last swatch's brush set; with it, drawRect would paint over the fill
        // just made.
        p.setBrush(Qt::NoBrush);
        // A one-pixel outline reaches one pixel past the rectangle's right and bottom edges, so
        // only left and top are moved. A bar on pixels 100 to 149 gets its outline at 99 and 150.
        p.drawRect(bar.adjusted(-1, -1, 0, 0));
        // A whisker without length, its two ends on the same pixel, is left out, caps included.
        if (row.WhiskerRight > row.WhiskerLeft) {
            p.drawLine(row.WhiskerLeft, row.WhiskerY, row.WhiskerRight, row.WhiskerY);
            p.drawLine(row.WhiskerLeft, row.WhiskerY - WhiskerCap, row.WhiskerLeft, row.WhiskerY + WhiskerCap);
            p.drawLine(row.WhiskerRight, row.WhiskerY - WhiskerCap, row.WhiskerRight, row.WhiskerY + WhiskerCap);
        }
    }
    p.restore();
}

QImage RenderChart(const std::vector<std::string>& lines, int width)
{
    const TChartLayout layout = LayOutChart(ChartBars(lines), width);
    QImage image(layout.Width, layout.Height, QImage::Format_RGB32);
    image.fill(Background);
    QPainter painter(&image);
    PaintChart(painter, layout);
    // Painting has to end before the image is handed on, since the painter still refers to it.
    painter.end();
    return image;
}

TChartFormat ChartFormatOf(const QString& path)
{
    return path.endsWith(".svg", Qt::CaseInsensitive) ? TChartFormat::Svg : TChartFormat::Png;
}

bool SaveChart(const std::vector<std::string>& lines, const QString& path, TChartFormat format, QString& error,
               int width)
{
    // Either format is encoded in memory first, so a failed PNG encoding returns before the target
    // file is touched.
    QByteArray bytes;
    if (format == TChartFormat::Svg) {
        const TChartLayout layout = LayOutChart(ChartBars(lines), width);
        bytes = PaintSvg(QSize(layout.Width, layout.Height), ChartTitle,
                         [&layout](QPainter& painter) { PaintChart(painter, layout); });
    } else {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (!RenderChart(lines, width).save(&buffer, "PNG")) {
            error = "Cannot write file \"" + path + "\". PNG encoding failed";
            return false;
        }
    }
    try {
        SaveFileSafely(QFile::encodeName(path).toStdString(), bytes.toStdString());
    } catch (const EReportFileError& e) {
        // Only a file error becomes text here; other exceptions pass to the caller, and SaveClick
        // catches the standard ones.
        error = QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}

namespace {
// Room for the title bar and frame a window manager adds, which the
// window's own height does not count.
constexpr int FrameAllowance = 40;
constexpr int FrameSideAllowance = 8; // the frame's side borders together
constexpr int ChartWindowGap = 8;
// SaveClick compares the dialog's selected filter with the second entry to choose the suffix, so
// the order matters.
const char* const ChartFileFilters[] = {"PNG image (*.png)", "SVG image (*.svg)"};

// The available area of the screen that holds the point (the primary one
// when none does).
QRect AvailableScreenArea(const QPoint& at)
{
    const QScreen* screen = QGuiApplication::screenAt(at);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Without a screen at all, a fixed area keeps the callers' arithmetic going.
    return screen ? screen->availableGeometry() : QRect(0, 0, DefaultChartWidth, 600);
}

// The product is made in long long because two int sides can overflow an int.
long long AreaOf(const QRect& r) { return r.isEmpty() ? 0 : static_cast<long long>(r.width()) * r.height(); }

// The lower limit wins when the limits cross: Clamped(50, 0, -20) gives 0. That is the case of a
// window larger than its area, for which std::clamp would be undefined.
int Clamped(int at, int least, int most) { return std::max(least, std::min(at, most)); }
} // namespace

QPoint ChartPlacement(const QRect& main, const QRect& keepClear, const QSize& size, const QRect& area)
{
    // The largest corner that keeps the window inside. QRect's right() is the last pixel within,
    // hence the + 1: an area of 1920 pixels from 0 and a width of 680 give 1240.
    const int mostX = area.right() + 1 - size.width(), mostY = area.bottom() + 1 - size.height();
    // In order of preference: right, left, below. Each leaves 7 free pixels: with main ending at
    // pixel 799 the window starts at 807.
    const QPoint sides[] = {{main.right() + ChartWindowGap, main.top()},
                            {main.left() - ChartWindowGap - size.width() + 1, main.top()},
                            {main.left(), main.bottom() + ChartWindowGap}};
    for (QPoint at : sides) {
        // Along the side the window may slide to stay on the screen.
        if (at.y() == main.top())
            at.setY(Clamped(at.y(), area.top(), mostY));
        else
            at.setX(Clamped(at.x(), area.left(), mostX));
        if (area.contains(QRect(at, size)))
            return at;
    }
    // No side has room: try the places at the edges of the screen and of the
    // areas to keep clear, each pulled onto the screen.
    const int xs[] = {area.left(), mostX, keepClear.right() + 1, keepClear.left() - size.width(), main.right() + 1,
                      main.left() - size.width()};
    const int ys[] = {area.top(), mostY, main.top(), keepClear.bottom() + 1, keepClear.top() - size.height()};
    QPoint best;
    // The area of keepClear covered comes first and that of main only breaks ties, so {0, 5000}
    // beats {1, 0}. The -1 means no place tried yet, so the first is taken whatever it covers; on
    // equal pairs the earlier place stays.
    std::pair<long long, long long> least{-1, -1};
    for (const int x : xs) {
        for (const int y : ys) {
            const QPoint at(Clamped(x, area.left(), std::max(area.left(), mostX)),
                            Clamped(y, area.top(), std::max(area.top(), mostY)));
            const QRect placed(at, size);
            const std::pair<long long, long long> covered{AreaOf(placed & keepClear), AreaOf(placed & main)};
            if (least.first < 0 || covered < least) {
                least = covered;
                best = at;
            }
        }
    }
    return best;
}

// The chart itself, as large as its layout, inside the window's scroll area.
class TChartCanvas : public QWidget {
public:
    explicit TChartCanvas(TChartWindow& window) : window_(window)
    {
        setObjectName("ChartCanvas");
        // Qt no longer clears the background before a paint, so paintEvent must cover every pixel
        // of the widget itself.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // PaintChart fills only the layout's size; this also covers canvas pixels beyond it.
        painter.fillRect(rect(), Background);
        PaintChart(painter, window_.layout_);
    }

private:
    TChartWindow& window_;
};

TChartWindow::TChartWindow(const TReportLines& report, QWidget* parent) : QWidget(parent, Qt::Window), report_(report)
{
    setObjectName("ChartWindow");
    setWindowTitle(ChartWindowCaption);
    ShowErrorMessage = [this](const QString& title, const QString& text) { QMessageBox::critical(this, title, text); };
    // Cancelling and accepting without a file both give the empty string, on which SaveClick
    // returns.
    RunSaveDialog = [](QFileDialog& dialog) {
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                      : QString();
    };
    ProgramFolder = QCoreApplication::applicationDirPath();

    canvas_ = new TChartCanvas(*this);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("ChartScrollArea");
    // No frame: the chart starts at the window's top-left corner.
    scroll_->setFrameShape(QFrame::NoFrame);
    // The chart is laid out to the viewport's width, so there is nothing to scroll sideways.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the canvas, which was made without a parent.
    scroll_->setWidget(canvas_);
    // Installed once scroll_ and canvas_ are set, because the filter uses both.
    scroll_->viewport()->installEventFilter(this);

    save_ = new QPushButton("&Save...", this);
    save_->setObjectName("ChartSaveButton");
    save_->setToolTip("Save the chart as a PNG or SVG image (Ctrl+S)");
    connect(save_, &QPushButton::clicked, this, &TChartWindow::SaveClick);
    auto* shortcut = new QShortcut(QKeySequence::Save, this);
    connect(shortcut, &QShortcut::activated, this, &TChartWindow::SaveClick);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(ChartSideMargin, ChartSideMargin / 2, ChartSideMargin, ChartSideMargin / 2);
    bar->addStretch();
    bar->addWidget(save_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(scroll_, 1);
    column->addLayout(bar);

    saveDialog_ = new QFileDialog(this);
    saveDialog_->setObjectName("ChartSaveDialog");
    saveDialog_->setOption(QFileDialog::DontUseNativeDialog);
    saveDialog_->setAcceptMode(QFileDialog::AcceptSave);
    saveDialog_->setFileMode(QFileDialog::AnyFile);
    saveDialog_->hide();

    // The layout comes first: fittingHeight reads the chart's height from it.
    layOut(DefaultChartWidth);
    resize(DefaultChartWidth, fittingHeight());
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (ReportReadable())
            Refresh();
    });
    timer_.start(ChartRefreshMs);
}

void TChartWindow::layOut(int width)
{
    layout_ = LayOutChart(ChartBars(report_.Lines()), width);
    // Noted together with the layout, so that Refresh can tell whether the report has changed
    // since. Resizing the canvas then lets the scroll area adjust its range.
    shownVersion_ = report_.Version();
    canvas_->resize(layout_.Width, layout_.Height);
}

// The chart and the button row, but no taller than the screen leaves room for.
int TChartWindow::fittingHeight() const
{
    // layout() is the widget's box layout, not the chart's layout_. ChartSideMargin stands for the
    // button row's upper and lower margins, half of it each.
    const int wanted = layout_.Height + layout()->contentsMargins().top() + save_->sizeHint().height() + ChartSideMargin;
    const QWidget* main = parentWidget() ? parentWidget()->window() : this;
    return std::min(wanted, AvailableScreenArea(main->frameGeometry().center()).height() - FrameAllowance);
}

// Does not ask ReportReadable itself; the timer does so before calling, and a direct caller must
// know that the report may be read.
void TChartWindow::Refresh(bool now)
{
    if (shownVersion_ == report_.Version())
        return;
    layOut(scroll_->viewport()->width());
    // The window only grows here, so a height the user has enlarged is kept.
    if (height() < fittingHeight())
        resize(width(), fittingHeight());
    // repaint() draws before it returns, while update() waits for the event loop, which does not
    // run during a command that holds it.
    if (now && isVisible())
        canvas_->repaint();
    else
        canvas_->update();
}

bool TChartWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The chart is as wide as the area that shows it.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize &&
        scroll_->viewport()->width() != layout_.Width && ReportReadable())
        layOut(scroll_->viewport()->width());
    // The event is passed on, not consumed, so the viewport still handles its own resize.
    return QWidget::eventFilter(watched, event);
}

// Before the first show the frame equals the bare window, so the allowances are added as a
// minimum: a window of 680 x 400 is placed as 688 x 440. A larger real frame is used as it is.
void TChartWindow::PlaceBeside(const QRect& frame, const QRect& keepClear)
{
    const QRect area = AvailableScreenArea(frame.center());
    // The frame is known only once the window is shown.
    const QSize size = frameGeometry().size().expandedTo(this->size() + QSize(FrameSideAllowance, FrameAllowance));
    // move() places the frame's corner; the window's own corner lies inside it.
    move(ChartPlacement(frame, keepClear, size, area));
}

void TChartWindow::SaveClick()
{
    // An exception must not leave a slot through Qt's event loop, so a standard one ends here as a
    // message.
    try {
        saveDialog_->setNameFilters({ChartFileFilters[0], ChartFileFilters[1]});
        saveDialog_->setDirectory(SaveDialogFolder(ProgramFolder));
        saveDialog_->selectFile(ChartFileName);
        QString path = RunSaveDialog(*saveDialog_);
        if (path.isEmpty())
            return;
        // A dot in the name is not enough: "chart.v2" with the SVG type chosen becomes
        // "chart.v2.svg", while "chart.SVG" stays as typed. ChartFormatOf then reads the format
        // from the finished name.
        if (!path.endsWith(".png", Qt::CaseInsensitive) && !path.endsWith(".svg", Qt::CaseInsensitive))
            path += saveDialog_->selectedNameFilter() == ChartFileFilters[1] ? ".svg" : ".png";
        QString error;
        // Passes the width the window last laid out, so that the saved chart matches it and not
        // the default width.
        if (!SaveChart(report_.Lines(), path, ChartFormatOf(path), error, layout_.Width))
            ShowErrorMessage(QApplication::applicationName(), QString::fromStdString(MessageWithFullStop(error.toStdString())));
    } catch (const std::exception& e) {
        ShowErrorMessage(QApplication::applicationName(), QString::fromStdString(MessageWithFullStop(e.what())));
    }
}

} // namespace r2p
