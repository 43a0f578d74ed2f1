// The chart model: bars from the report's result lines and their layout.
#include "report/ChartModel.h"

#include <gtest/gtest.h>

using namespace r2p;

namespace {
// Feeds report lines to ChartBars and the resulting bars to LayOutChart, then compares bars, texts
// and pixel positions with fixed expectations. Line builds the input: a tab-separated result line
// of six fields whose third is fixed at 4. ChartBars does the grouping and statistics, and
// LayOutChart turns its bars into rows, ticks and an axis for a given width. The tests share no
// state and touch no file, so their order does not matter.
std::string Line(const char* name, const char* precision, const char* b1, const char* b2, const char* runtime)
{
    return std::string(name) + "\t" + precision + "\t4\t" + b1 + "\t" + b2 + "\t" + runtime;
}

TEST(ChartModel, BarsFromResultLines)
{
    // Runs of one kernel are interleaved with others, so grouping has to go by name and precision,
    // not by adjacent lines. The scores need not add up to the runtime here: 1 and 1 with 195
    // still gives a run.
    const std::vector<std::string> report = {
        Line("RegtToPolMQSPas1", "Double", "50", "50", "100"),
        "RegtToPolMQSPas1\tDouble\t4\tPassed", // validation line: not a bar
        Line("RegtToPolMQSPas1", "Double", "52", "52", "104"),
        Line("RegtToPolMQSPas1", "Single", "45", "45", "90"), // other precision: own bar
        Line("RectToPol_WEV_PAS", "Double", "Failed", "9999", "9999"), // failure line
        Line("RectToPol_WEV_PAS", "Extended", "99", "101", "200"),
        Line("RegtToPolMQSPas1", "Double", "51", "51", "102"),
        Line("RectToPol_WEV_PAS", "Extended", "50", "51", "201"),
        Line("K3", "Single", "1", "1", "195"),
        Line("K3", "Single", "1", "1", "205"),
        Line("K4", "Single", "1", "1", "95"),
        Line("K4", "Single", "1", "1", "105"),
        Line("K4", "Single", "1", "1", "100"),
    };
    // Bars stand in the order in which their name and precision first appear, and Runtimes keeps
    // the order of the report. The spread is the range as a percentage of the median: 100, 104,
    // 102 has median 102 and (104 - 100) * 100 / 102, about 3.92. Two runs take the mean as
    // median, 200.5. A single run has spread 0 but class None, not Green.
    const struct {
        const char* Name;
        const char* Precision;
        std::vector<double> Runtimes;
        double Median, Min, Max, Spread;
        TSpreadClass Class;
    } expected[] = {
        {"RegtToPolMQSPas1", "Double", {100, 104, 102}, 102, 100, 104, 400.0 / 102, TSpreadClass::Yellow},
        {"RegtToPolMQSPas1", "Single", {90}, 90, 90, 90, 0, TSpreadClass::None},
        {"RectToPol_WEV_PAS", "Extended", {200, 201}, 200.5, 200, 201, 100.0 / 200.5, TSpreadClass::Green},
        {"K3", "Single", {195, 205}, 200, 195, 205, 5, TSpreadClass::Yellow}, // exactly 5: yellow
        {"K4", "Single", {95, 105, 100}, 100, 95, 105, 10, TSpreadClass::Red},
    };
    const auto bars = ChartBars(report);
    ASSERT_EQ(bars.size(), std::size(expected));
    for (std::size_t i = 0; i < bars.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bars[i].Name, expected[i].Name);
        EXPECT_EQ(bars[i].Precision, expected[i].Precision);
        EXPECT_EQ(bars[i].Runtimes, expected[i].Runtimes);
        EXPECT_EQ(bars[i].Median, expected[i].Median);
        EXPECT_EQ(bars[i].Min, expected[i].Min);
        EXPECT_EQ(bars[i].Max, expected[i].Max);
        EXPECT_NEAR(bars[i].SpreadPercent, expected[i].Spread, 1e-12);
        EXPECT_EQ(bars[i].Class, expected[i].Class);
    }
}

TEST(ChartModel, SpreadClassFollowsTheMaxSpreadRule)
{
    // Both upper bounds belong to the milder class: 2 is still Green and 5 still Yellow.
    const std::pair<double, TSpreadClass> cases[] = {
        {0, TSpreadClass::Green}, {2, TSpreadClass::Green}, {2.0001, TSpreadClass::Yellow},
        {5, TSpreadClass::Yellow}, {5.0001, TSpreadClass::Red}, {200, TSpreadClass::Red}};
    for (const auto& [spread, cls] : cases)
        EXPECT_EQ(SpreadClassOf(spread), cls) << spread;
}

TEST(ChartModel, SpreadUsesTheFirstFiveDigitsLikeTheAnalysis)
{
    // 123456 and 123459 read as 12345 both: no spread, as ComputeMaxSpread sees it.
    const auto bars = ChartBars({Line("K", "Double", "1", "1", "123456"), Line("K", "Double", "1", "1", "123459")});
    ASSERT_EQ(bars.size(), 1u);
    // Only the spread works on the shortened numbers; Max keeps all six digits.
    EXPECT_EQ(bars[0].Max, 123459);
    EXPECT_EQ(bars[0].SpreadPercent, 0);
    EXPECT_EQ(bars[0].Class, TSpreadClass::Green);
}

TEST(ChartModel, Layout)
{
    const auto bars = ChartBars({Line("A", "Double", "40", "40", "80"), Line("A", "Double", "41", "41", "82"),
                                 Line("B", "Single", "30", "33", "63")});
    const TChartLayout layout = LayOutChart(bars, 760);
    EXPECT_EQ(layout.Width, 760);
    EXPECT_EQ(layout.Height, ChartTopMargin + 2 * ChartRowHeight + ChartBottomMargin);
    // The plot is as high as its two rows of 24 pixels. Right of it, 760 - 218 - 384 = 158 pixels
    // remain for the value texts.
    EXPECT_EQ(layout.Plot, (TChartRect{218, 44, 384, 48}));
    EXPECT_EQ(layout.AxisMax, 100); // max 82, steps of 20
    ASSERT_EQ(layout.Ticks.size(), 6u);
    EXPECT_EQ(layout.Ticks[0].X, 218);
    EXPECT_EQ(layout.Ticks[1].Text, "20");
    EXPECT_EQ(layout.Ticks[5].X, 218 + 384);
    ASSERT_EQ(layout.Rows.size(), 2u);
    const TChartRow& a = layout.Rows[0];
    EXPECT_EQ(a.Label, "A Double");
    EXPECT_EQ(a.ValueText, "81 (2 runs, 2.5 %)");
    EXPECT_EQ(a.BarBox, (TChartRect{218, 49, 311, 14})); // 81 of 100 on 384 pixels
    // Positions round to the nearest pixel: 80 of 100 on 384 pixels is 307.2, so 307, and 82 is
    // 314.88, so 315.
    EXPECT_EQ(a.WhiskerLeft, 218 + 307);
    EXPECT_EQ(a.WhiskerRight, 218 + 315);
    EXPECT_EQ(a.WhiskerY, 56);
    EXPECT_EQ(a.ValueBox.X, 218 + 384 + 8);
    const TChartRow& b = layout.Rows[1];
    EXPECT_EQ(b.ValueText, "63");
    EXPECT_EQ(b.BarBox, (TChartRect{218, 73, 242, 14}));
    // One run has equal minimum and maximum, so the whisker shrinks to a point.
    EXPECT_EQ(b.WhiskerLeft, b.WhiskerRight);
}

TEST(ChartModel, AxisEndsOnARoundStep)
{
    // A runtime of 0 still gets an axis up to 1, so that scaling never divides by zero.
    const std::pair<const char*, double> cases[] = {
        {"82", 100}, {"115", 125}, {"1", 1}, {"9999", 10000}, {"47", 50}, {"0", 1}};
    for (const auto& [runtime, axisMax] : cases) {
        const auto bars = ChartBars({Line("K", "Double", runtime, "0", runtime)});
        EXPECT_EQ(LayOutChart(bars).AxisMax, axisMax) << runtime;
    }
}

TEST(ChartModel, EmptyReportHasOneRowOfRoom)
{
    // A validation line yields no bar, so the layout gets an empty list and still reserves the
    // height of one row.
    const TChartLayout layout = LayOutChart(ChartBars({"K\tDouble\t4\tPassed"}));
    EXPECT_TRUE(layout.Rows.empty());
    EXPECT_EQ(layout.Width, DefaultChartWidth);
    EXPECT_EQ(layout.Height, ChartTopMargin + ChartRowHeight + ChartBottomMargin);
    EXPECT_EQ(layout.AxisMax, 1);
}
} // namespace
