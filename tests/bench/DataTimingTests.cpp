// Timings over points of one's own and over the built-in input classes: in
// this process for a built-in kernel, in a worker for a loaded one, and the
// note of a class that is slower than ordinary numbers beyond the noise.
#include "bench/InputClasses.h"
#include "bench/TimingEngine.h"
#include "isolation/IsolatedRuns.h"
#include "isolation/KernelWorker.h"
#include "kernels/PrecisionTraits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {
// The lists the tests' libraries join, as a program's catalogue.
r2p::TCatalogue& Loaded()
{
    static r2p::TCatalogue catalogue;
    return catalogue;
}
} // namespace

using namespace r2p;

namespace {
TEST(DataTiming, PassesMakeARunAsLongAsTheDefinedOne)
{
    EXPECT_EQ(PassesFor(1000), 2001);
    EXPECT_EQ(PassesFor(3), 667000);
    EXPECT_EQ(PassesFor(2001000), 1);
    EXPECT_EQ(PassesFor(10000000), 1);
    EXPECT_EQ(PassesFor(0), 0);
}

std::vector<unsigned char> DoubleRecords(const std::vector<std::pair<double, double>>& points)
{
    std::vector<unsigned char> bytes(points.size() * sizeof(TComplexRectDouble));
    for (std::size_t k = 0; k < points.size(); ++k) {
        const TComplexRectDouble r{points[k].first, points[k].second};
        std::memcpy(bytes.data() + k * sizeof r, &r, sizeof r);
    }
    return bytes;
}

TEST(DataTiming, ABuiltInKernelOverItsPointsInThisProcess)
{
    const auto records = DoubleRecords({{3, 4}, {1, 1}, {-2, 0.5}});
    std::vector<unsigned char> outputs(3 * sizeof(TComplexPolarDouble));
    Loaded().Bind(TPrecision::Double, 0);
    const TBenchMeasurement m = MeasureData(TPrecision::Double, records.data(), 3, 10, outputs.data());
    EXPECT_EQ(m.RunTimes.size(), 3u);
    EXPECT_EQ(m.PointsPerRun, 30);
    EXPECT_GT(m.NanosecondsPerPoint(), 0);
    // The outputs of the last pass are the kernel's for the points.
    for (std::size_t k = 0; k < 3; ++k) {
        TComplexRectDouble in;
        std::memcpy(&in, records.data() + k * sizeof in, sizeof in);
        TComplexPolarDouble direct{}, timed;
        Loaded().Double()[0].Function(in, direct);
        std::memcpy(&timed, outputs.data() + k * sizeof timed, sizeof timed);
        EXPECT_EQ(std::memcmp(&direct, &timed, sizeof timed), 0) << k;
    }
    EXPECT_THROW(MeasureData(TPrecision::Double, records.data(), 0, 1), std::invalid_argument);
}

// A loaded kernel's timing over more points than one frame holds, in its
// worker, checked against the outputs of the same points.
TEST(DataTiming, ALoadedKernelOverItsPointsInAWorker)
{
    SetKernelWorkerProgram(R2P_WORKER);
    if (Loaded().Index(TPrecision::Double, "Test_sound") < 0)
        LoadKernelLibrariesIsolated(Loaded(), {std::string(R2P_TEST_LIBRARY_DIR) + "/libr2p_test_sound.so"});
    const int index = Loaded().Index(TPrecision::Double, "Test_sound");
    ASSERT_GE(index, 0);
    std::vector<std::pair<double, double>> points;
    for (int k = 0; k < 20000; ++k)
        points.push_back({1.0 + k, 2.0 - k});
    const auto records = DoubleRecords(points);
    const TBenchMeasurement m = MeasureKernelOnData(Loaded(), TPrecision::Double, index, records.data(), points.size());
    EXPECT_EQ(m.RunTimes.size(), 3u);
    EXPECT_EQ(m.PointsPerRun, 100 * 20000);
    EXPECT_GT(m.NanosecondsPerPoint(), 0);
    EXPECT_LT(m.NanosecondsPerPoint(), 10000);
    // The built-in kernel in this process, its slot put back after.
    Loaded().Bind(TPrecision::Double, 1);
    const TBenchMeasurement here = MeasureKernelOnData(Loaded(), TPrecision::Double, 0, records.data(), 1000);
    EXPECT_EQ(here.PointsPerRun, 2001 * 1000);
    EXPECT_EQ(BoundIndex(TPrecision::Double), 1);
}

TEST(InputClasses, EachClassHoldsWhatItsNameSays)
{
    using L = std::numeric_limits<double>;
    const std::vector<TInputClass> classes = InputClasses(TPrecision::Double);
    const char* names[] = {"benchmark data", "random normal numbers", "|Y| much smaller than |X|",
                           "X close to plus or minus Y", "subnormal inputs", "results near overflow", "zeros and axes"};
    ASSERT_EQ(classes.size(), std::size(names));
    for (std::size_t c = 0; c < classes.size(); ++c) {
        EXPECT_EQ(classes[c].Name, names[c]);
        ASSERT_EQ(classes[c].Records.size(), ClassPoints * sizeof(TComplexRectDouble));
        for (std::size_t k = 0; k < ClassPoints; ++k) {
            TComplexRectDouble p;
            std::memcpy(&p, classes[c].Records.data() + k * sizeof p, sizeof p);
            const double ax = std::fabs(p.X), ay = std::fabs(p.Y);
            switch (c) {
            case 1: EXPECT_TRUE(std::isnormal(p.X) && std::isnormal(p.Y)) << k; break;
            case 2: EXPECT_LT(ay, ax * std::ldexp(1.0, -52)) << k; break;
            case 3: EXPECT_LE(std::fabs(ax - ay), 4 * std::ldexp(ax, -52)) << k; break;
            case 4: EXPECT_TRUE(ax > 0 && ax < L::min() && ay > 0 && ay < L::min()) << k; break;
            case 5: EXPECT_GT(std::hypot(p.X, p.Y), L::max() / 2) << k; break;
            case 6: EXPECT_TRUE(p.X == 0 || p.Y == 0) << k; break;
            default: break;
            }
        }
    }
}

TBenchMeasurement Runs(std::vector<int64_t> nanoseconds)
{
    TBenchMeasurement m;
    m.Frequency = 1000000000;
    m.PointsPerRun = 1;
    m.RunTimes = nanoseconds;
    m.MinTime = MinimumRunTime(m.RunTimes);
    return m;
}

TEST(InputClasses, ASlowerClassIsPointedOutBeyondTheNoiseOnly)
{
    const TBenchMeasurement normal = Runs({100, 101, 102});
    EXPECT_EQ(SlowerThanNormal("subnormal inputs", Runs({14600, 14700, 14650}), normal),
              std::optional<std::string>("subnormal inputs: 146 times slower"));
    EXPECT_EQ(SlowerThanNormal("x", Runs({135, 136, 135}), normal), std::optional<std::string>("x: 1.35 times slower"));
    // Within 10 %, or within the spread of the class's own runs: noise.
    EXPECT_EQ(SlowerThanNormal("x", Runs({109, 109, 109}), normal), std::nullopt);
    EXPECT_EQ(SlowerThanNormal("x", Runs({150, 400, 410}), normal), std::nullopt);
    EXPECT_EQ(SlowerThanNormal("x", Runs({90, 91, 92}), normal), std::nullopt);
}
} // namespace

namespace {
// The runs over a set within its budget: passes by time, capped by calls;
// a slow set one pass, and fewer points only where they may be cut.
TEST(InputClasses, ASlowSetGetsFewerPassesWithinItsBudget)
{
    const struct {
        double NsPerCall;
        std::size_t Points;
        double Budget;
        int64_t Calls;
        bool MayCut;
        std::size_t WantPoints;
        int32_t WantPasses;
    } cases[] = {
        {50, 1000, 30e6, 500000, true, 1000, 500},       // fast: capped by calls
        {1000, 1000, 30e6, 500000, true, 1000, 30},      // slow: by time
        {100000, 1000, 30e6, 500000, true, 300, 1},      // slower than one pass: fewer points
        {100000, 1000, 30e6, 500000, false, 1000, 1},    // the user's points are never cut
        {1e12, 1000, 30e6, 500000, true, 1, 1},          // at least one point, one pass
        {0, 1000, 30e6, 500000, true, 1000, 500},        // no measurable time: the cap
        {50, 0, 30e6, 500000, true, 0, 0},               // no points, no runs
    };
    for (const auto& c : cases) {
        const TBudgetedRun run = BudgetedRun(c.NsPerCall, c.Points, c.Budget, c.Calls, c.MayCut);
        EXPECT_EQ(run.Points, c.WantPoints) << c.NsPerCall << " " << c.MayCut;
        EXPECT_EQ(run.Passes, c.WantPasses) << c.NsPerCall << " " << c.MayCut;
    }
}

TEST(InputClasses, ASampleIsSpreadOverTheSet)
{
    std::vector<std::pair<double, double>> points;
    for (int k = 0; k < 10; ++k)
        points.push_back({k, -k});
    const std::vector<unsigned char> sample = SpreadSample(TPrecision::Double, DoubleRecords(points), 3);
    ASSERT_EQ(sample.size(), 3 * sizeof(TComplexRectDouble));
    for (std::size_t k = 0; k < 3; ++k) {
        TComplexRectDouble p;
        std::memcpy(&p, sample.data() + k * sizeof p, sizeof p);
        EXPECT_EQ(p.X, 3.0 * static_cast<double>(k));
    }
    EXPECT_EQ(SpreadSample(TPrecision::Double, DoubleRecords({{1, 2}}), 64).size(), sizeof(TComplexRectDouble));
}

// One worker times a loaded kernel over several sets, passes as asked.
TEST(DataTiming, ATimerTimesOneKernelOverManySets)
{
    SetKernelWorkerProgram(R2P_WORKER);
    if (Loaded().Index(TPrecision::Double, "Test_sound") < 0)
        LoadKernelLibrariesIsolated(Loaded(), {std::string(R2P_TEST_LIBRARY_DIR) + "/libr2p_test_sound.so"});
    const int index = Loaded().Index(TPrecision::Double, "Test_sound");
    ASSERT_GE(index, 0);
    TDataTimer timer(Loaded(), TPrecision::Double, index);
    for (const int32_t passes : {1, 7}) {
        const auto records = DoubleRecords({{3, 4}, {5, 12}});
        const TBenchMeasurement m = timer.Time(records.data(), 2, passes);
        EXPECT_EQ(m.PointsPerRun, 2 * passes);
        EXPECT_EQ(m.RunTimes.size(), 3u);
    }
}
} // namespace

namespace {
// Whatever a call costs, the seven classes in both forms call the kernel
// no more often than the defined Bench1 and Bench2 do twice over, and
// their runs last at most the classes' time budgets.
TEST(InputClasses, TheClassesCostABoundedShareOfTheDefinedBenchmark)
{
    constexpr int64_t classes = 7, forms = 2;
    constexpr int64_t definedCalls = 2 * RunCount * DefinedPointsPerRun;
    for (const double ns : {0.0, 1.0, 50.0, 1000.0, 13000.0, 1e6, 1e9}) {
        const TBudgetedRun run = BudgetedRun(ns, ClassPoints, ClassRunBudgetNanoseconds, ClassRunCallsAtMost, true);
        const int64_t calls = int64_t{run.Passes} * static_cast<int64_t>(run.Points);
        EXPECT_LE(classes * forms * RunCount * calls, 2 * definedCalls) << ns;
        // Within the budget, but for the one call a run makes at the least.
        if (calls > 1)
            EXPECT_LE(static_cast<double>(calls) * ns, ClassRunBudgetNanoseconds) << ns;
        else
            EXPECT_GT(ns * 2, ClassRunBudgetNanoseconds) << ns;
    }
}
} // namespace
