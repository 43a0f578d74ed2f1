/*
 * Turns report lines into chart bars and then into pixel boxes for a painter. ChartBars groups the
 * lines that ChartedLine accepts and computes each group's median, extremes and spread.
 * LayOutChart takes those bars, picks a round axis with TickStep, and places ticks, bars and
 * whiskers through ChartX. ChartX reads the plot box and AxisMax from the layout, so both must be
 * filled in before the first position is asked for.
 */
#include "report/ChartModel.h"

#include "kernels/NumberText.h"
#include "report/ReportFields.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace r2p {

namespace {
constexpr int TicksWanted = 5;
constexpr double NiceSteps[] = {1, 2, 2.5, 5, 10};
// The axis label's line, below the numbers of the ticks.
constexpr int ChartAxisLabelTop = 24;
constexpr int ChartAxisLabelHeight = 16;

// A bar's part of a line: a result line of a benchmark line's fields and a
// known precision, with its runtime.
struct TChartedLine {
    std::string Name, Precision;
    double Runtime = 0;
};
std::optional<TChartedLine> ChartedLine(const std::string& line)
{
    const TReportLineParts parts = SplitReportLine(line);
    const std::vector<std::string>& f = parts.Fields;
    // The kind rests on the fourth field alone, so a four-field line with a number there is a
    // Result too; the field count and the precision name have to be tested here. The count also
    // makes f.back() the sixth field.
    if (parts.Kind != TLineKind::Result || f.size() != BenchmarkLineFields || !IsPrecisionName(f[1]))
        return std::nullopt;
    const auto runtime = DecimalToDouble(f.back());
    if (!runtime)
        return std::nullopt;
    return TChartedLine{f[0], f[1], *runtime};
}

std::string Number(double v) { return SignificantText(v, 6); }

// A step of 1, 2, 2.5 or 5 times a power of ten that divides the axis into at
// most TicksWanted parts.
double TickStep(double max)
{
    // max must be above zero, since the logarithm of 0 has no usable floor; LayOutChart passes 1
    // instead. For 130, raw is 26 and magnitude 10: 10, 20 and 25 are too small, so the step is
    // 50.
    const double raw = max / TicksWanted;
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    for (double s : NiceSteps)
        if (s * magnitude >= raw)
            return s * magnitude;
    return 10 * magnitude;
}
} // namespace

std::vector<TChartBar> ChartBars(const std::vector<std::string>& lines)
{
    std::vector<TChartBar> bars;
    // Runs parallel to bars: values[b] belongs to bars[b], so an entry must be added to both
    // together.
    std::vector<std::vector<double>> values; // the spread rule's values, per bar
    for (const std::string& line : lines) {
        const std::optional<TChartedLine> charted = ChartedLine(line);
        if (!charted)
            continue;
        auto it = std::find_if(bars.begin(), bars.end(), [&](const TChartBar& b) {
            return b.Name == charted->Name && b.Precision == charted->Precision;
        });
        if (it == bars.end()) {
            bars.push_back({charted->Name, charted->Precision, {}, 0, 0, 0, 0, TSpreadClass::None});
            values.emplace_back();
            // push_back may have moved the bars, which invalidates the old iterator.
            it = bars.end() - 1;
        }
        it->Runtimes.push_back(charted->Runtime);
        values[static_cast<std::size_t>(it - bars.begin())].push_back(LineValue(line));
    }
    for (std::size_t b = 0; b < bars.size(); ++b) {
        TChartBar& bar = bars[b];
        std::vector<double> sorted = bar.Runtimes;
        std::sort(sorted.begin(), sorted.end());
        const std::size_t n = sorted.size();
        bar.Min = sorted.front();
        bar.Max = sorted.back();
        // A bar is created together with its first runtime, so n is at least 1. Runtimes 78, 80
        // and 90 give 80; 78 and 80 give 79.
        bar.Median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
        const auto& v = values[b];
        for (std::size_t i = 0; i < v.size(); ++i)
            for (std::size_t j = i + 1; j < v.size(); ++j)
                bar.SpreadPercent = std::max(bar.SpreadPercent, SpreadPercent(v[i], v[j]));
        bar.Class = n > 1 ? SpreadClassOf(bar.SpreadPercent) : TSpreadClass::None;
    }
    return bars;
}

int ChartX(const TChartLayout& layout, double runtime)
{
    // Avoids a division by zero on a layout whose AxisMax is still 0.
    if (layout.AxisMax <= 0)
        return layout.Plot.X;
    return layout.Plot.X + static_cast<int>(std::lround(runtime / layout.AxisMax * layout.Plot.Width));
}

TChartLayout LayOutChart(const std::vector<TChartBar>& bars, int width)
{
    TChartLayout layout;
    layout.Width = width;
    const int rows = std::max<int>(1, static_cast<int>(bars.size()));
    layout.Height = ChartTopMargin + rows * ChartRowHeight + ChartBottomMargin;
    // At the default width of 760 the plot starts at 218 and is 760 - 16 - 210 - 150 = 384 wide. A
    // canvas too narrow for the margins still gets one pixel.
    layout.Plot = {ChartSideMargin + ChartLabelWidth, ChartTopMargin,
                   std::max(1, width - 2 * ChartSideMargin - ChartLabelWidth - ChartValueWidth), rows * ChartRowHeight};
    double max = 0;
    for (const TChartBar& b : bars)
        max = std::max(max, b.Max);
    const double step = TickStep(max > 0 ? max : 1);
    // Rounds the axis up to a whole number of steps: a maximum of 130 with step 50 ends at 150.
    layout.AxisMax = std::max(1.0, std::ceil((max > 0 ? max : 1) / step)) * step;
    // The half step of slack keeps the last tick when repeated addition lands slightly above
    // AxisMax.
    for (double t = 0; t <= layout.AxisMax + step / 2; t += step)
        layout.Ticks.push_back({ChartX(layout, t), Number(t)});
    layout.AxisLabelBox = {ChartSideMargin, layout.Plot.Y + layout.Plot.Height + ChartAxisLabelTop,
                           width - 2 * ChartSideMargin, ChartAxisLabelHeight};
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const TChartBar& b = bars[i];
        TChartRow row;
        row.Bar = b;
        row.Label = b.Name + " " + b.Precision;
        row.ValueText = Number(b.Median);
        if (b.Runtimes.size() > 1)
            row.ValueText += " (" + std::to_string(b.Runtimes.size()) + " runs, " + PercentText(b.SpreadPercent) + " %)";
        const int top = ChartTopMargin + static_cast<int>(i) * ChartRowHeight;
        // Centres the bar in its row: (24 - 14) / 2 leaves 5 pixels above it, so the first bar
        // starts at 49 and WhiskerY, 56, runs through its middle.
        const int barTop = top + (ChartRowHeight - ChartBarHeight) / 2;
        row.LabelBox = {ChartSideMargin, top, ChartLabelWidth - ChartSideMargin, ChartRowHeight};
        row.BarBox = {layout.Plot.X, barTop, ChartX(layout, b.Median) - layout.Plot.X, ChartBarHeight};
        row.ValueBox = {layout.Plot.X + layout.Plot.Width + ChartSideMargin, top, ChartValueWidth - ChartSideMargin,
                        ChartRowHeight};
        row.WhiskerLeft = ChartX(layout, b.Min);
        row.WhiskerRight = ChartX(layout, b.Max);
        row.WhiskerY = top + ChartRowHeight / 2;
        layout.Rows.push_back(std::move(row));
    }
    return layout;
}

} // namespace r2p
