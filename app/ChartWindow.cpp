#include "app/ChartWindow.h"

#include <QFile>
#include <QFont>
#include <QPainter>
#include <QPaintEvent>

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
        p.drawText(x + LegendSwatch + 4, LegendTop + LegendSwatch, caption);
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
    case TSpreadClass::None: break;
    }
    return {192, 192, 192};
}

void PaintChart(QPainter& p, const TChartLayout& layout)
{
    p.save();
    p.setFont(ChartFont());
    p.fillRect(0, 0, layout.Width, layout.Height, Background);
    p.setPen(Ink);
    p.drawText(ChartSideMargin, 16, QString::fromUtf8(ChartTitle));
    PaintLegend(p, ChartSideMargin);
    const QRect plot = RectOf(layout.Plot);
    for (const TChartTick& t : layout.Ticks) {
        p.setPen(Grid);
        p.drawLine(t.X, plot.top(), t.X, plot.bottom());
        p.setPen(Ink);
        const QString text = QString::fromStdString(t.Text);
        p.drawText(t.X - p.fontMetrics().horizontalAdvance(text) / 2, plot.bottom() + 16, text);
    }
    p.setPen(Ink);
    p.drawLine(plot.left(), plot.top(), plot.left(), plot.bottom());
    p.drawLine(plot.left(), plot.bottom(), plot.right(), plot.bottom());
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
        p.setBrush(Qt::NoBrush);
        p.drawRect(bar.adjusted(-1, -1, 0, 0));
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
    painter.end();
    return image;
}

bool SaveChartPng(const std::vector<std::string>& lines, const QString& path, QString& error)
{
    const QImage image = RenderChart(lines);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = "cannot write '" + path + "': " + file.errorString();
        return false;
    }
    if (!image.save(&file, "PNG")) {
        error = "cannot write '" + path + "': PNG encoding failed";
        return false;
    }
    return true;
}

TChartWindow::TChartWindow(const TReportLines& report, QWidget* parent) : QWidget(parent, Qt::Window), report_(report)
{
    setObjectName("ChartWindow");
    setWindowTitle(ChartWindowCaption);
    setAttribute(Qt::WA_OpaquePaintEvent);
    layOut();
    resize(layout_.Width, layout_.Height);
    connect(&timer_, &QTimer::timeout, this, [this] { Refresh(); });
    timer_.start(ChartRefreshMs);
}

void TChartWindow::layOut()
{
    layout_ = LayOutChart(ChartBars(report_.Lines()), laidOut_ ? width() : DefaultChartWidth);
    shownVersion_ = report_.Version();
    laidOut_ = true;
    setMinimumHeight(layout_.Height);
}

void TChartWindow::Refresh(bool now)
{
    if (shownVersion_ == report_.Version())
        return;
    layOut();
    if (height() < layout_.Height)
        resize(width(), layout_.Height);
    if (now && isVisible())
        repaint();
    else
        update();
}

void TChartWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Background);
    PaintChart(painter, layout_);
}

void TChartWindow::resizeEvent(QResizeEvent* event)
{
    if (laidOut_ && layout_.Width != width()) {
        layout_ = LayOutChart(ChartBars(report_.Lines()), width());
        setMinimumHeight(layout_.Height);
    }
    QWidget::resizeEvent(event);
}
