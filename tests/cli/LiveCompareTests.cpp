// The rounds of the live comparison with a stand-in for the step that
// measures: the order of each round, what a round keeps, how failed runs
// count, and the comparison of the rounds.
#include "bench/Repetitions.h"
#include "cli/LiveCompare.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace r2p;

namespace {
const TLiveSide Base{TPrecision::Double, 0, "RegtToPolMQSPas1"};
const TLiveSide New{TPrecision::Double, 3, "RectToPol_WEV_IA32"};

// Times nothing: the base takes 60 ns per point and the new side 5 % more,
// both drifting by 0.1 % a call; a run of the new side fails where asked.
struct TStandIn {
    std::vector<std::string> Calls;
    int FailNewOnCall = -1;
    TBenchmarkRunRecord operator()(const TLiveSide& side)
    {
        const double drift = 1 + 0.001 * static_cast<double>(Calls.size());
        const bool isNew = side.Name == New.Name;
        TBenchmarkRunRecord r{};
        r.Precision = side.Precision;
        r.Item = side.Item;
        r.Line = side.Name;
        r.Failed = isNew && static_cast<int>(Calls.size()) == FailNewOnCall;
        r.Timings[TTiming::Bench1].NanosecondsPerPoint = r.Failed ? 0 : 60 * drift * (isNew ? 1.05 : 1);
        r.Timings[TTiming::Bench2].NanosecondsPerPoint = r.Failed ? 0 : 61 * drift * (isNew ? 1.002 : 1);
        Calls.push_back(side.Name);
        return r;
    }
};

TEST(LiveCompare, EachRoundTimesBothSidesInTheDrawnOrder)
{
    TStandIn standIn;
    std::vector<int> seen;
    const std::vector<TLiveRoundRecord> rounds = RunLiveRounds(
        Base, New, 12, 99, std::ref(standIn), [&](const TLiveRoundRecord& r) { seen.push_back(r.Round); });
    ASSERT_EQ(rounds.size(), 12u);
    ASSERT_EQ(standIn.Calls.size(), 24u);
    const std::vector<std::size_t> order = InterleavedIndices(2, 12, 99);
    bool newFirstSomewhere = false, baseFirstSomewhere = false;
    for (std::size_t i = 0; i < 24; ++i)
        EXPECT_EQ(standIn.Calls[i], order[i] == 0 ? Base.Name : New.Name) << i;
    for (std::size_t k = 0; k < 12; ++k) {
        const TLiveRoundRecord& r = rounds[k];
        EXPECT_EQ(r.Round, static_cast<int>(k) + 1);
        EXPECT_EQ(r.Rounds, 12);
        EXPECT_EQ(r.NewFirst, order[2 * k] == 1);
        EXPECT_EQ(r.Base.Line, Base.Name);
        EXPECT_EQ(r.New.Line, New.Name);
        newFirstSomewhere = newFirstSomewhere || r.NewFirst;
        baseFirstSomewhere = baseFirstSomewhere || !r.NewFirst;
    }
    EXPECT_TRUE(newFirstSomewhere && baseFirstSomewhere);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(LiveCompare, TheRoundsGiveRatiosAndVerdicts)
{
    TStandIn standIn;
    const auto rounds = RunLiveRounds(Base, New, 20, 1, std::ref(standIn), nullptr);
    TComparisonOptions options;
    options.FailAbovePercent = 2;
    const TLiveComparisonRecord c = CompareRounds(Base, New, rounds, 1, options);
    EXPECT_EQ(c.Kernel, Base.Name);
    EXPECT_EQ(c.Versus, New.Name);
    EXPECT_EQ(c.Precision, "Double");
    EXPECT_EQ(c.Rounds, 20);
    EXPECT_EQ(c.Seed, 1u);
    EXPECT_EQ(c.FailedRounds, 0u);
    ASSERT_EQ(c.Timings[TTiming::Bench1].Ratios.size(), 20u);
    for (std::size_t k = 0; k < 20; ++k)
        EXPECT_DOUBLE_EQ(c.Timings[TTiming::Bench1].Ratios[k], rounds[k].New.Timings[TTiming::Bench1].NanosecondsPerPoint / rounds[k].Base.Timings[TTiming::Bench1].NanosecondsPerPoint);
    // Within a round the drift of one call is 0.1 %: the 5 % is found
    // within it, and the 0.2 % of Bench2 is within the band.
    EXPECT_NEAR(c.Timings[TTiming::Bench1].Comparison.ChangePercent, 5, 0.15);
    EXPECT_EQ(c.Timings[TTiming::Bench1].Comparison.Verdict, TVerdict::Slower);
    EXPECT_TRUE(c.Timings[TTiming::Bench1].Comparison.BeyondFailAbove);
    EXPECT_EQ(c.Timings[TTiming::Bench2].Comparison.Verdict, TVerdict::Same);
    EXPECT_FALSE(c.Timings[TTiming::Bench2].Comparison.BeyondFailAbove);
    EXPECT_TRUE(c.BeyondFailAbove());
    EXPECT_DOUBLE_EQ(c.Timings[TTiming::Bench1].Comparison.PValue, 2.0 / (1 << 20)); // all twenty ratios above 1
}

TEST(LiveCompare, ARoundWithAFailedRunIsLeftOutAndCounted)
{
    TStandIn standIn;
    standIn.FailNewOnCall = 5; // in the third round
    const auto rounds = RunLiveRounds(Base, New, 8, 4, std::ref(standIn), nullptr);
    EXPECT_TRUE(rounds[2].New.Failed);
    const TLiveComparisonRecord c = CompareRounds(Base, New, rounds, 4, {});
    EXPECT_EQ(c.FailedRounds, 1u);
    EXPECT_EQ(c.Timings[TTiming::Bench1].Ratios.size(), 7u);
    EXPECT_EQ(c.Timings[TTiming::Bench2].Ratios.size(), 7u);
    for (double ratio : c.Timings[TTiming::Bench1].Ratios)
        EXPECT_GT(ratio, 1.03); // no ratio of a failed run's zero
}
} // namespace
