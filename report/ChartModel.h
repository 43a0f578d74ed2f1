// The chart of the report's result lines, computed without any GUI toolkit:
// one bar per kernel and precision with the median of its runtimes, a
// whisker from the least to the largest of them, and the colour of the
// maximum-spread rule for the spread between its repeats. The layout is in
// pixels, so that a painter only draws what is here and tests can find every
// bar.
#pragma once

#include "report/SpreadAnalysis.h"

#include <string>
#include <vector>

namespace r2p {

struct TChartBar {
    std::string Name, Precision; // fields 1 and 2 of the lines
    std::vector<double> Runtimes; // field 6 of each line of the key, report order
    double Median = 0, Min = 0, Max = 0;
    // Largest SpreadPercent between two lines of the key, on their values as
    // the maximum-spread analysis reads them (the first five characters).
    double SpreadPercent = 0;
    // The traffic light of the maximum-spread rule (SpreadClassOf), or None
    // for a key with a single line.
    TSpreadClass Class = TSpreadClass::None;
};

// Result lines only (six fields, a precision name, a numeric runtime, not a
// failure line), grouped by name and precision in order of first appearance.
std::vector<TChartBar> ChartBars(const std::vector<std::string>& lines);

struct TChartRect {
    int X = 0, Y = 0, Width = 0, Height = 0;
    bool operator==(const TChartRect&) const = default;
};

struct TChartRow {
    TChartBar Bar;
    std::string Label;     // "Name Precision"
    std::string ValueText; // "80", or "80 (3 runs, 3.9 %)"
    TChartRect LabelBox, BarBox, ValueBox;
    int WhiskerLeft = 0, WhiskerRight = 0, WhiskerY = 0; // the min..max line
};

struct TChartTick {
    int X = 0;
    std::string Text;
};

inline constexpr int DefaultChartWidth = 760;
inline constexpr int ChartTopMargin = 44;    // title and legend
inline constexpr int ChartLabelWidth = 210;  // kernel names on the left
inline constexpr int ChartValueWidth = 150;  // runtime texts on the right
inline constexpr int ChartBottomMargin = 46; // axis, its numbers and its label
inline constexpr int ChartRowHeight = 24;
inline constexpr int ChartBarHeight = 14;
inline constexpr int ChartSideMargin = 8;
inline constexpr const char* ChartTitle = "Runtime per kernel (median, whisker: fastest to slowest repeat)";
inline constexpr const char* ChartEmptyText = "No benchmark results in the report";
// What the x axis shows and its unit: the runtime field of the result
// lines, the sum of the Bench1 and Bench2 scores, each of them the fastest of
// three runs of 2001 passes over 1000 points in units of 1/300 s.
inline constexpr const char* ChartAxisLabel =
    "Runtime = Bench1 + Bench2 score (unit: 1/300 s for 2001 passes over 1000 points; lower is faster)";

struct TChartLayout {
    int Width = 0, Height = 0;
    TChartRect Plot;       // the area of the bars
    double AxisMax = 0;    // the runtime at the plot's right edge
    std::vector<TChartTick> Ticks;
    TChartRect AxisLabelBox; // below the axis numbers, across the chart
    std::vector<TChartRow> Rows;
};

// Pixel x of a runtime on the layout's axis.
int ChartX(const TChartLayout& layout, double runtime);
// Lays out the bars on a canvas `width` pixels wide; the height follows from
// the number of rows (one row's height when there are none).
TChartLayout LayOutChart(const std::vector<TChartBar>& bars, int width = DefaultChartWidth);

} // namespace r2p
