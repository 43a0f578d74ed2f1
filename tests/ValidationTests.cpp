// The validation batteries on the catalogue kernels and on fake kernels that
// show each way to fail.
#include "KernelTestSupport.h"
#include "cli/NumberText.h"
#include "app/MainCore.h"
#include "validation/AccuracyTests.h"
#include "validation/RobustnessTests.h"

#include <gtest/gtest.h>

#include <set>

namespace {
// A window core whose pauses are recorded instead of slept.
struct TTestCore : TMainFormCore {
    std::vector<int> Pauses;
    int Repaints = 0;
    TTestCore()
    {
        Pause = [this](int ms) { Pauses.push_back(ms); };
        Repaint = [this] { ++Repaints; };
        FormCreate();
    }
    ~TTestCore() { WriteX87ControlWord(X87StartControlWord); }
};

TEST(ValidationConstants, StoredInTheirFormats)
{
    EXPECT_EQ(BitsText(ToleranceExtended), "0x3FC39392EE8E921D5D07");
    EXPECT_EQ(static_cast<double>(ToleranceSingle), 1.0000000116860974e-07);
    EXPECT_EQ(BitsText(OverflowExtended), "0x7FFEECB12AED7F5875E1");
    EXPECT_EQ(BitsText(OverflowDouble), "0x7FEE42D130773B76");
    EXPECT_EQ(BitsText(OverflowSingle), "0x7F7FC99E");
}

// A kernel under test that calls the reference and records the grid.
std::set<long double> seenX, seenY;
long long sweepCalls = 0;
template <class TRect, class TPolar, void (*Reference)(const TRect&, TPolar&)>
void Counting(const TRect& in, TPolar& out)
{
    ++sweepCalls;
    seenX.insert(in.X);
    seenY.insert(in.Y);
    Reference(in, out);
}

TEST(RangeSweeps, VisitTheGridOfTheirParameters)
{
    struct TCase { const char* Name; std::function<bool()> Run; std::function<void()> Bind; long long PerRow; };
    const TCase cases[] = {
        {"Extended", TestRangeExtended,
         [] { RectToPolExtendedFunction = Counting<TComplexRectExtended, TComplexPolarExtended, RectToPol_WEV_PAS>; }, 1378},
        {"CoarseDouble", TestCoarseRangeDouble,
         [] { RectToPolDoubleFunction = Counting<TComplexRectDouble, TComplexPolarDouble, RegtToPolMQSPas1>; }, 242},
        {"Double", TestRangeDouble,
         [] { RectToPolDoubleFunction = Counting<TComplexRectDouble, TComplexPolarDouble, RegtToPolMQSPas1>; }, 4832},
        {"Single", TestRangeSingle,
         [] { RectToPolSingleFunction = Counting<TComplexRectSingle, TComplexPolarSingle, RegtToPolMQSPas1>; }, 2805},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        seenX.clear();
        seenY.clear();
        sweepCalls = 0;
        c.Bind();
        EXPECT_TRUE(c.Run());
        EXPECT_EQ(static_cast<long long>(seenX.size()), c.PerRow);
        EXPECT_EQ(static_cast<long long>(seenY.size()), c.PerRow);
        EXPECT_EQ(sweepCalls, c.PerRow * c.PerRow);
    }
    BindKernel(TPrecision::Extended, 0);
    BindKernel(TPrecision::Double, 0);
    BindKernel(TPrecision::Single, 0);
}

class CatalogueKernel : public ::testing::TestWithParam<std::pair<TPrecision, int>> {};

TEST_P(CatalogueKernel, PassesItsBatteryUnderTheDefaultControlWord)
{
    TTestCore core;
    const auto [precision, item] = GetParam();
    core.SelectionGroup(precision).SetItemIndex(item);
    switch (precision) {
    case TPrecision::Extended: core.ValidateExtendedButtonClick(); break;
    case TPrecision::Double: core.ValidateDoubleButtonClick(); break;
    case TPrecision::Single: core.ValidateSingleButtonClick(); break;
    }
    ASSERT_EQ(core.Report.Count(), 1);
    EXPECT_EQ(core.Report.Get(0), core.SelectionGroup(precision).Text() + "\t" + PrecisionText(precision) + "\t" +
                                      CurrentAlignmentDigit(precision) + "\tPassed");
    EXPECT_EQ(core.ValidationEdit.Color, TColor::Green);
    EXPECT_EQ(core.Pauses, std::vector<int>(12, SettleDelay));
    EXPECT_EQ(ReadX87ControlWord(), 0x1332);
    EXPECT_EQ(core.Set8087PrecisionRadioGroup.ItemIndex(), 2);
    EXPECT_EQ(core.SetRoundModeRadioGroup.ItemIndex(), 0);
}

std::vector<std::pair<TPrecision, int>> AllItems()
{
    std::vector<std::pair<TPrecision, int>> items;
    for (TPrecision p : AllPrecisions)
        for (int i = 0; i < static_cast<int>(CatalogueNames(p).size()); ++i)
            items.emplace_back(p, i);
    return items;
}

INSTANTIATE_TEST_SUITE_P(All, CatalogueKernel, ::testing::ValuesIn(AllItems()), [](const auto& info) {
    return std::string(PrecisionText(info.param.first)) + "_" + CatalogueNames(info.param.first)[static_cast<std::size_t>(info.param.second)];
});
} // namespace
