// Statistics of repeated runs, the Mann-Whitney U test, the interleaved order
// of repetitions, their aggregation and comparison.
#include "bench/Repetitions.h"
#include "bench/Statistics.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <map>
#include <numeric>

namespace {
using TSamples = std::vector<double>;

// One set of samples with its expected figures. The cases fill the members by position, so their
// order matters.
struct TLocationCase {
    TSamples Samples;
    double Min, Max, Median, Mean, StdDev, Cv;
};

TEST(Statistics, LocationAndSpread)
{
    // Empty input gives 0 throughout, and a single value has no deviation. The deviation divides
    // by n - 1: the eight values have mean 5 and squared differences adding up to 32, hence 32 /
    // 7. With an even count the median is the mean of the middle two, (4 + 5) / 2 = 4.5, and the
    // unsorted cases show that callers need not sort first.
    const TLocationCase cases[] = {
        {{}, 0, 0, 0, 0, 0, 0},
        {{7}, 7, 7, 7, 7, 0, 0},
        {{3, 1, 2}, 1, 3, 2, 2, 1, 0.5},
        {{4, 1, 3, 2}, 1, 4, 2.5, 2.5, std::sqrt(5.0 / 3), std::sqrt(5.0 / 3) / 2.5},
        {{2, 4, 4, 4, 5, 5, 7, 9}, 2, 9, 4.5, 5, std::sqrt(32.0 / 7), std::sqrt(32.0 / 7) / 5},
        {{9, 10, 11}, 9, 11, 10, 10, 1, 0.1},
        {{10, 10, 10}, 10, 10, 10, 10, 0, 0},
        {{-1, 1}, -1, 1, 0, 0, std::sqrt(2.0), 0}, // mean 0: no coefficient
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.Samples));
        // Minimum, maximum and median are compared exactly; the figures that go through sums and
        // roots are allowed the few last-place units of EXPECT_DOUBLE_EQ.
        EXPECT_EQ(Minimum(c.Samples), c.Min);
        EXPECT_EQ(Maximum(c.Samples), c.Max);
        EXPECT_EQ(Median(c.Samples), c.Median);
        EXPECT_DOUBLE_EQ(Mean(c.Samples), c.Mean);
        EXPECT_DOUBLE_EQ(SampleStandardDeviation(c.Samples), c.StdDev);
        EXPECT_DOUBLE_EQ(CoefficientOfVariation(c.Samples), c.Cv);
    }
}

// The two-sided exact p-value by its definition: every split of the pooled
// values into groups of the two sizes, U counted pair by pair.
double BruteForceP(const TSamples& a, const TSamples& b)
{
    TSamples pooled(a);
    pooled.insert(pooled.end(), b.begin(), b.end());
    const unsigned n = static_cast<unsigned>(pooled.size()), n1 = static_cast<unsigned>(a.size());
    // A set bit i puts pooled value i into the first group. U then counts the pairs in which the
    // first group's value is larger, with a tie counting one half.
    auto uOf = [&](uint32_t mask) {
        double u = 0;
        for (unsigned i = 0; i < n; ++i)
            for (unsigned j = 0; j < n; ++j)
                if ((mask >> i & 1) && !(mask >> j & 1))
                    u += pooled[i] > pooled[j] ? 1.0 : pooled[i] == pooled[j] ? 0.5 : 0.0;
        return u;
    };
    const double centre = static_cast<double>(a.size() * b.size()) / 2;
    // The pool starts with the values of a, so the lowest n1 bits are the split that was really
    // observed. For 1, 2, 2 against 2, 3, 4 its U is 1, which is 3.5 away from the centre 4.5.
    const double observed = std::fabs(uOf((1u << n1) - 1) - centre);
    double extreme = 0, all = 0;
    // Runs through 2^n masks, so the pooled size has to stay small and below 32 bits. The largest
    // cases here pool 12 values, which makes 4096 masks.
    for (uint32_t mask = 0; mask < (1u << n); ++mask) {
        if (static_cast<unsigned>(std::popcount(mask)) != n1)
            continue;
        ++all;
        // Two-sided: splits at least as far from the centre on either side count. U moves in steps
        // of one half, so the small tolerance cannot let in a nearer split.
        extreme += std::fabs(uOf(mask) - centre) >= observed - 1e-9 ? 1 : 0;
    }
    return extreme / all;
}

// P is the expected two-sided p-value; Exact tells whether the result must come from the exact
// distribution instead of the normal approximation.
struct TTestCase {
    TSamples First, Second;
    double U, P;
    bool Exact;
};

TEST(MannWhitney, KnownValues)
{
    // U belongs to the first sample: 0 if all its values are smaller, n1 * n2 if all are larger,
    // with the same p either way. In the approximated cases 449.5 is the distance 450 less 0.5,
    // and 4575 is 900 * 61 / 12. In the tied one, the 15 shared values give 105 larger pairs and
    // 15 halves, so 112.5; each tie adds 2^3 - 2 = 6 to the 90, and 3540 is 60 * 59.
    const TTestCase cases[] = {
        // Fully separated: 2 / C(n1 + n2, n1), as in the published tables.
        {{1, 2, 3}, {4, 5, 6}, 0, 0.1, true},
        {{6, 5, 4}, {1, 2, 3}, 9, 0.1, true},
        {{1, 2, 3}, {4, 5, 6, 7}, 0, 2.0 / 35, true},
        {{1, 2, 3, 4}, {5, 6, 7, 8}, 0, 2.0 / 70, true},
        {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}, 0, 2.0 / 252, true},
        // One overlap of n1 = n2 = 5: 4 of 252 splits have U <= 1 or >= 24.
        {{1, 2, 3, 4, 6}, {5, 7, 8, 9, 10}, 1, 4.0 / 252, true},
        // Identical samples and a single value throughout.
        {{1, 2, 3}, {1, 2, 3}, 4.5, 1, true},
        {{5, 5}, {5, 5, 5}, 3, 1, false},
        {{}, {1, 2}, 0, 1, false},
        // Normal approximation with continuity correction: z = 449.5 / sqrt(4575).
        {[] { TSamples s(30); std::iota(s.begin(), s.end(), 0.0); return s; }(),
         [] { TSamples s(30); std::iota(s.begin(), s.end(), 30.0); return s; }(), 0, 3.019859359162151e-11, false},
        // With 15 tied pairs: variance 900 / 12 * (61 - 90 / 3540).
        {[] { TSamples s(30); std::iota(s.begin(), s.end(), 0.0); return s; }(),
         [] { TSamples s(30); std::iota(s.begin(), s.end(), 15.0); return s; }(), 112.5, 6.247984928789204e-07, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.First) + " vs " + ::testing::PrintToString(c.Second));
        const TMannWhitneyResult r = MannWhitneyU(c.First, c.Second);
        EXPECT_EQ(r.U, c.U);
        // The tolerance scales with the expected value, because a fixed one would accept nearly
        // anything for a p-value around 3e-11.
        EXPECT_NEAR(r.PValue, c.P, c.P * 1e-9);
        EXPECT_EQ(r.Exact, c.Exact);
    }
}

TEST(MannWhitney, ExactMatchesBruteForceWithTies)
{
    const std::pair<TSamples, TSamples> cases[] = {
        {{1, 2, 2}, {2, 3, 4}},
        {{10, 10, 11, 12}, {10, 12, 12, 13, 14}},
        {{3, 3, 3, 1}, {3, 4, 4}},
        {{0.5, 0.7, 0.7, 0.9, 1.1, 1.3}, {0.7, 1.1, 1.5, 1.5, 1.7, 1.9}},
        {{51.2, 51.4, 51.3, 52.0, 51.2}, {51.9, 52.1, 51.4, 52.6, 52.2, 52.0, 52.4}},
    };
    for (const auto& [a, b] : cases) {
        SCOPED_TRACE(::testing::PrintToString(a) + " vs " + ::testing::PrintToString(b));
        const TMannWhitneyResult r = MannWhitneyU(a, b);
        // Ties alone must not switch to the approximation; samples this small stay exact, which
        // makes the comparison with the full enumeration meaningful.
        EXPECT_TRUE(r.Exact);
        EXPECT_NEAR(r.PValue, BruteForceP(a, b), 1e-12);
    }
}

TEST(MannWhitney, TooFewRepetitions)
{
    // The smallest p-value two sizes can reach is 2 / C(n1 + n2, n1), limited to 1. Three against
    // four reach 2 / 35 = 0.057, too much for 0.05; four against four reach 2 / 70 = 0.029, enough
    // for 0.05 but not for 0.01.
    const struct {
        std::size_t N1, N2;
        double Alpha, MinP;
        bool TooFew;
    } cases[] = {
        {3, 3, 0.05, 0.1, true},  {3, 4, 0.05, 2.0 / 35, true}, {4, 4, 0.05, 2.0 / 70, false},
        {5, 5, 0.01, 2.0 / 252, false}, {4, 4, 0.01, 2.0 / 70, true},  {1, 1, 0.05, 1, true},
        {0, 5, 0.05, 1, true},    {10, 10, 0.05, 2.0 / 184756, false},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(MinimumAchievablePValue(c.N1, c.N2), c.MinP, c.MinP * 1e-12) << c.N1 << " " << c.N2;
        EXPECT_EQ(TooFewForSignificance(c.N1, c.N2, c.Alpha), c.TooFew) << c.N1 << " " << c.N2;
    }
}

// Item 0 occurs under two precisions and Double occurs with two items, so neither part alone
// identifies a kernel.
const std::vector<TKernelRef> FiveKernels = {
    {TPrecision::Extended, 0}, {TPrecision::Double, 0}, {TPrecision::Double, 3}, {TPrecision::Single, 1},
    {TPrecision::Single, 5}};

TEST(Repetitions, InterleavedOrderIsRoundsOfSeededShuffles)
{
    const auto order = InterleavedOrder(FiveKernels, 4, 42);
    // Stops the test here if the length is wrong, since the slices below would otherwise reach
    // past the end.
    ASSERT_EQ(order.size(), 20u);
    for (std::size_t round = 0; round < 4; ++round) {
        std::vector<TKernelRef> got(order.begin() + static_cast<std::ptrdiff_t>(round * 5),
                                    order.begin() + static_cast<std::ptrdiff_t>(round * 5 + 5));
        // Each round is a full permutation: no kernel is left out or repeated before the next
        // round starts.
        for (const auto& k : FiveKernels)
            EXPECT_EQ(std::count(got.begin(), got.end(), k), 1) << "round " << round;
    }
    // The order depends on the seed, and repeating a seed repeats the order.
    EXPECT_EQ(InterleavedOrder(FiveKernels, 4, 42), order);
    EXPECT_NE(InterleavedOrder(FiveKernels, 4, 43), order);
    // The rounds are not all the same permutation.
    EXPECT_FALSE(std::equal(order.begin(), order.begin() + 5, order.begin() + 5) &&
                 std::equal(order.begin() + 5, order.begin() + 10, order.begin() + 10));
    EXPECT_TRUE(InterleavedOrder(FiveKernels, 0, 42).empty());
    EXPECT_TRUE(InterleavedOrder({}, 3, 42).empty());
}

TEST(Repetitions, FirstPositionsAreSpreadOverTheKernels)
{
    // Over many rounds every kernel comes first about equally often.
    const auto order = InterleavedOrder(FiveKernels, 5000, 7);
    std::map<int, int> firsts;
    // Steps by the number of kernels, so it looks at the first entry of each round. Precision
    // times 10 plus item is a unique key as long as the items stay below 10.
    for (std::size_t i = 0; i < order.size(); i += 5)
        ++firsts[static_cast<int>(order[i].Precision) * 10 + order[i].Item];
    ASSERT_EQ(firsts.size(), 5u);
    // 5000 rounds over five kernels make 1000 expected firsts with a standard deviation of about
    // 28, so 150 is a wide margin. The fixed seed keeps the result the same from run to run.
    for (const auto& [kernel, count] : firsts)
        EXPECT_NEAR(count, 1000, 150) << kernel;
}

// Takes the times before the scores, while TRunSample holds the scores first; the return statement
// puts them in order.
TRunSample Sample(TKernelRef k, double ns1, double ns2, uint32_t s1, uint32_t s2, bool failed = false)
{
    return {k, failed, s1, s2, ns1, ns2};
}

TEST(Repetitions, AggregatesPerKernel)
{
    const TKernelRef a{TPrecision::Double, 0}, b{TPrecision::Single, 1};
    const std::vector<TRunSample> runs = {
        Sample(b, 60, 61, 36, 37), Sample(a, 50, 52, 30, 31), Sample(a, 51, 50, 31, 30),
        Sample(a, 0, 0, 0, 0, true), Sample(b, 70, 61, 42, 37), Sample(a, 49, 51, 29, 31),
    };
    const auto aggregates = AggregateRuns(runs);
    // Aggregates appear in the order in which their kernels first occur in the runs, so b comes
    // before a.
    ASSERT_EQ(aggregates.size(), 2u);
    const TKernelAggregate& first = aggregates[0];
    EXPECT_EQ(first.Kernel, b);
    EXPECT_EQ(first.Name, CatalogueNames(TPrecision::Single)[1]);
    EXPECT_EQ(first.Failures, 0u);
    EXPECT_EQ(first.Bench1NanosecondsPerPoint.Samples, (TSamples{60, 70}));
    EXPECT_EQ(first.Bench1NanosecondsPerPoint.Summary.Median, 65);
    EXPECT_TRUE(first.Bench1NanosecondsPerPoint.Summary.Unstable); // cv = 7.07 / 65
    EXPECT_FALSE(first.Bench2NanosecondsPerPoint.Summary.Unstable); // cv = 0
    const TKernelAggregate& second = aggregates[1];
    EXPECT_EQ(second.Kernel, a);
    // The failed run is counted but its zeros stay out of the samples: the count below is 3 and
    // the minimum 49, not 0.
    EXPECT_EQ(second.Failures, 1u);
    const TSampleSummary& ns1 = second.Bench1NanosecondsPerPoint.Summary;
    EXPECT_EQ(ns1.Count, 3u);
    EXPECT_EQ(ns1.Min, 49);
    EXPECT_EQ(ns1.Max, 51);
    EXPECT_EQ(ns1.Median, 50);
    EXPECT_EQ(ns1.Mean, 50);
    EXPECT_EQ(ns1.StdDev, 1);
    EXPECT_EQ(ns1.Cv, 0.02);
    EXPECT_FALSE(ns1.Unstable); // exactly 2 % is not above the limit
    // Samples keep the order of the runs; they are not sorted for the median.
    EXPECT_EQ(second.Bench2Score.Samples, (TSamples{31, 30, 31}));
    EXPECT_EQ(second.Bench1Score.Summary.Median, 30);
}

TEST(Repetitions, CompareDecidesSlowerOnlyWhenSignificant)
{
    const TSamples base = {50.0, 50.2, 49.8, 49.9, 50.1};
    // Slower needs both a significant difference and a median change above the threshold. The
    // first candidate moves the median from 50 to 55, or 10 %, which passes a threshold of 5 but
    // not 12. Three against five values reach at best 2 / 56 = 0.036, so at 0.01 they are too few
    // however large the change.
    const struct {
        TSamples Candidate;
        double Alpha, Threshold;
        double Change, P;
        bool Significant, TooFew, Slower;
    } cases[] = {
        {{55.0, 55.2, 54.8, 54.9, 55.1}, 0.05, 5, 10, 2.0 / 252, true, false, true},
        {{55.0, 55.2, 54.8, 54.9, 55.1}, 0.05, 12, 10, 2.0 / 252, true, false, false},
        {{45.0, 45.2, 44.8, 44.9, 45.1}, 0.05, 5, -10, 2.0 / 252, true, false, false}, // faster
        {{55.0, 55.1, 54.9}, 0.01, 5, 10, 2.0 / 56, false, true, false},           // too few for 1 %
        {{50.0, 50.2, 49.8, 49.9, 50.1}, 0.05, 5, 0, 1, false, false, false},
    };
    for (const auto& c : cases) {
        const TComparison r = CompareSamples(base, c.Candidate, c.Alpha, c.Threshold);
        EXPECT_NEAR(r.MedianChangePercent, c.Change, 1e-9);
        EXPECT_NEAR(r.PValue, c.P, 1e-12);
        EXPECT_EQ(r.Significant, c.Significant);
        EXPECT_EQ(r.TooFew, c.TooFew);
        EXPECT_EQ(r.SlowerBeyondThreshold, c.Slower);
    }
}

TEST(Repetitions, CompareAggregatesMatchesKernels)
{
    const TKernelRef a{TPrecision::Double, 0}, b{TPrecision::Double, 1}, c{TPrecision::Single, 0};
    std::vector<TRunSample> before, after;
    for (int i = 0; i < 5; ++i) {
        before.push_back(Sample(a, 50 + i * 0.1, 50 + i * 0.1, 30, 30));
        before.push_back(Sample(b, 60 + i * 0.1, 60 + i * 0.1, 36, 36));
        after.push_back(Sample(c, 40, 40, 24, 24));
        // The first time of b rises from a median of 60.2 to 66.2, about 10 %, with no overlap
        // between the two sets; its second time does not change.
        after.push_back(Sample(b, 66 + i * 0.1, 60 + i * 0.1, 40, 36));
        after.push_back(Sample(a, 50 + i * 0.1, 50 + i * 0.1, 30, 30));
    }
    const auto comparisons = CompareAggregates(AggregateRuns(before), AggregateRuns(after), 0.05, 5);
    ASSERT_EQ(comparisons.size(), 2u); // c has no baseline
    // The result follows the order of the newer runs, where b comes before a; the older runs start
    // with a.
    EXPECT_EQ(comparisons[0].Kernel, b);
    // One slower benchmark is enough to make the kernel count as slower, even though the second is
    // unchanged.
    EXPECT_TRUE(comparisons[0].Slower());
    EXPECT_TRUE(comparisons[0].Bench1NanosecondsPerPoint.SlowerBeyondThreshold);
    EXPECT_FALSE(comparisons[0].Bench2NanosecondsPerPoint.SlowerBeyondThreshold);
    EXPECT_EQ(comparisons[1].Kernel, a);
    EXPECT_FALSE(comparisons[1].Slower());
}
} // namespace
