// The worst-case search: the continuous error against the exact value, a
// planted error found where it hides, runs that repeat exactly from their
// seed, and a built-in kernel's figures.
#include "KernelTestSupport.h"
#include "FunctionRunner.h"
#include "accuracy/WorstCaseSearch.h"
#include "kernels/PrecisionTraits.h"
#include "platform/FloatEnvironment.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace r2p;

namespace {

TContinuousError ErrorOf(double x, double y, double radius, double angle)
{
    const TComplexRectDouble in{x, y};
    const TComplexPolarDouble out{radius, angle};
    return ContinuousError(TPrecision::Double, reinterpret_cast<const unsigned char*>(&in),
                           reinterpret_cast<const unsigned char*>(&out));
}

TEST(ContinuousError, InUlpsOfTheExactValueInTheFormat)
{
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    // Radius 5 exactly: one and three steps above it are 1 and 3 ulps.
    EXPECT_EQ(ErrorOf(3, 4, std::nextafter(5.0, 6.0), 0).Radius, 1.0);
    EXPECT_EQ(ErrorOf(3, 4, 5 + 3 * std::ldexp(1.0, -50), 0).Radius, 3.0);
    // The correctly rounded Angle is within half an ulp, and not exact.
    const double angle = ErrorOf(3, 4, 5, std::atan2(4.0, 3.0)).Angle;
    EXPECT_GT(angle, 0);
    EXPECT_LE(angle, 0.5);
    // Below the normal range the ulp is the least subnormal: atan2(+0, 1) is
    // +0, and the least subnormal is one ulp from it.
    EXPECT_EQ(ErrorOf(1, 0, 1, std::numeric_limits<double>::denorm_min()).Angle, 1.0);
    // A NaN for a number, or a number for a NaN, is an infinite error; the
    // right infinity is none.
    EXPECT_EQ(ErrorOf(3, 4, nan, 0).Radius, inf);
    EXPECT_EQ(ErrorOf(nan, 4, 5, 0).Angle, inf);
    EXPECT_EQ(ErrorOf(inf, nan, inf, nan).Radius, 0);
    EXPECT_EQ(ErrorOf(inf, nan, inf, nan).Angle, 0);
    // An exact Radius beyond the largest double rounds to infinity.
    const double big = std::numeric_limits<double>::max();
    EXPECT_EQ(ErrorOf(big, big, inf, std::atan2(big, big)).Radius, 0);
    EXPECT_EQ(ErrorOf(big / 4, big / 4, inf, std::atan2(1.0, 1.0)).Radius, inf);
}

void Sound(double x, double y, double& radius, double& angle)
{
    radius = std::hypot(x, y);
    angle = std::atan2(y, x);
}

// Three ulps off where |Y| is below 2^-40 of |X| and X lies in [1, 2): a
// small corner of the plane that random draws over the whole range miss.
void PlantedError(double x, double y, double& radius, double& angle)
{
    Sound(x, y, radius, angle);
    if (std::fabs(x) >= 1 && std::fabs(x) < 2 && y != 0 && std::fabs(y) < std::ldexp(std::fabs(x), -40))
        radius += 3 * std::ldexp(1.0, std::ilogb(radius) - 52);
}

TSearchResult SearchOf(const TDoubleConversion& f, uint64_t evaluations, int threads = 1, uint64_t seed = 7)
{
    TSearchOptions options;
    options.Evaluations = evaluations;
    options.Threads = threads;
    options.Seed = seed;
    return SearchWorstCases(TPrecision::Double, [&f] { return std::make_unique<TFunctionRunner>(f); }, options);
}

TEST(WorstCaseSearch, FindsAPlantedErrorAndNamesItsInputs)
{
    const TSearchResult r = SearchOf(PlantedError, 60000);
    EXPECT_EQ(r.Evaluations, 60000u);
    EXPECT_GE(r.Radius.MaxError, 2.5);
    EXPECT_LE(r.Radius.MaxError, 3.5);
    ASSERT_EQ(r.Radius.Worst.size(), 5u);
    for (std::size_t i = 0; i < r.Radius.Worst.size(); ++i) {
        const TWorstCase& w = r.Radius.Worst[i];
        TComplexRectDouble in;
        std::memcpy(&in, w.Rect.data(), sizeof in);
        if (i > 0) {
            EXPECT_LE(w.Error, r.Radius.Worst[i - 1].Error);
        }
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(std::memcmp(w.Rect.data(), r.Radius.Worst[j].Rect.data(), w.Rect.size()), 0) << "a repeated input";
        // The error recomputed from the named input and output is the one given.
        EXPECT_EQ(ContinuousError(TPrecision::Double, w.Rect.data(), w.Polar.data()).Radius, w.Error);
    }
    TComplexRectDouble worst;
    std::memcpy(&worst, r.Radius.Worst[0].Rect.data(), sizeof worst);
    EXPECT_TRUE(std::fabs(worst.X) >= 1 && std::fabs(worst.X) < 2) << worst.X;
    // glibc's atan2 is within one ulp.
    EXPECT_LT(r.Angle.MaxError, 1.0);
}

TEST(WorstCaseSearch, ARunRepeatsExactlyFromItsSeedAndThreads)
{
    for (int threads : {1, 3}) {
        const TSearchResult a = SearchOf(PlantedError, 5000, threads), b = SearchOf(PlantedError, 5000, threads);
        EXPECT_EQ(a.Evaluations, 5000u);
        ASSERT_EQ(a.Radius.Worst.size(), b.Radius.Worst.size());
        for (std::size_t i = 0; i < a.Radius.Worst.size(); ++i) {
            EXPECT_EQ(a.Radius.Worst[i].Rect, b.Radius.Worst[i].Rect) << threads << " threads, case " << i;
            EXPECT_EQ(a.Radius.Worst[i].Error, b.Radius.Worst[i].Error);
        }
    }
    // Another seed searches elsewhere.
    const TSearchResult c = SearchOf(PlantedError, 5000, 1, 8), d = SearchOf(PlantedError, 5000, 1, 7);
    EXPECT_NE(c.Angle.Worst.front().Rect, d.Angle.Worst.front().Rect);
}

// A Double kernel computes in the x87 registers and rounds once to Double:
// its error is half an ulp and the registers' rounding before it, no more.
TEST(WorstCaseSearch, ABuiltInDoubleKernelIsWithinHalfAnUlpAndALittle)
{
    TSearchOptions options;
    options.Evaluations = 20000;
    options.Seed = 1;
    const TSearchResult r = SearchWorstCases(
        TPrecision::Double, [] { return std::make_unique<TEntryRunner>(BuiltIns(), TPrecision::Double, 0); }, options);
    EXPECT_GT(r.Radius.MaxError, 0.4);
    EXPECT_LT(r.Radius.MaxError, 0.501);
    EXPECT_GT(r.Angle.MaxError, 0.4);
    EXPECT_LT(r.Angle.MaxError, 0.501);
}
} // namespace

namespace {
// The seeds are evaluated before any draw; with SeedsOnly they are all that
// is evaluated, and their worst is found however few they are.
TEST(WorstCaseSearch, EvaluatesItsSeedsFirstAndOnlyThemWhenAsked)
{
    const double x = 1.5, y = std::ldexp(1.0, -45); // in the planted corner
    TComplexRectDouble planted{x, y}, sound{3, 4};
    auto bytes = [](const TComplexRectDouble& r) {
        std::vector<unsigned char> b(sizeof r);
        std::memcpy(b.data(), &r, sizeof r);
        return b;
    };
    TSearchOptions options;
    options.Seeds = {bytes(sound), bytes(planted)};
    options.SeedsOnly = true;
    options.Threads = 4; // one part evaluates the seeds
    const TSearchResult r = SearchWorstCases(
        TPrecision::Double, [] { return std::make_unique<TFunctionRunner>(PlantedError); }, options);
    EXPECT_EQ(r.Evaluations, 2u);
    ASSERT_EQ(r.Radius.Worst.size(), 2u);
    EXPECT_EQ(r.Radius.Worst.front().Rect, bytes(planted));
    EXPECT_EQ(r.Radius.MaxError, r.Radius.Worst.front().Error);
    EXPECT_GE(r.Radius.MaxError, 2.5);
    EXPECT_FALSE(r.Stopped);
}

// Shards of one seed draw disjoint inputs; a stop asked ends a search
// whose budget is far from spent, with what it found.
TEST(WorstCaseSearch, ShardsDrawApartAndAStopEndsTheSearch)
{
    auto worstOf = [](uint64_t shard) {
        TSearchOptions options;
        options.Evaluations = 3000;
        options.Shard = shard;
        options.Shards = 4;
        options.Worst = 20;
        return SearchWorstCases(TPrecision::Double, [] { return std::make_unique<TFunctionRunner>(Sound); }, options);
    };
    const TSearchResult a = worstOf(0), b = worstOf(1);
    for (const TWorstCase& w : a.Angle.Worst)
        for (const TWorstCase& v : b.Angle.Worst)
            EXPECT_NE(w.Rect, v.Rect);

    std::atomic<uint64_t> calls{0};
    TSearchOptions options;
    options.Evaluations = 1'000'000'000;
    options.Threads = 2;
    options.Stop = [&calls] { return ++calls > 20; };
    const TSearchResult stopped = SearchWorstCases(
        TPrecision::Double, [] { return std::make_unique<TFunctionRunner>(PlantedError); }, options);
    EXPECT_TRUE(stopped.Stopped);
    EXPECT_LT(stopped.Evaluations, 1'000'000u);
    EXPECT_FALSE(stopped.Radius.Worst.empty());
}
} // namespace

namespace {
// The search masks every exception for its calls only: the calling
// thread's control word and MXCSR (beyond its flags) are as they were
// afterwards.
TEST(WorstCaseSearch, LeavesTheCallersFloatingPointStateAsItWas)
{
    const uint16_t word = ReadX87ControlWord();
    constexpr uint32_t MxcsrFlags = 0x3F;
    const uint32_t mxcsr = ReadMXCSR() & ~MxcsrFlags;
    TSearchOptions options;
    options.Evaluations = 3000;
    for (TPrecision p : {TPrecision::Extended, TPrecision::Single}) {
        SearchWorstCases(p, [p] { return std::make_unique<TEntryRunner>(BuiltIns(), p, 0); }, options);
        EXPECT_EQ(ReadX87ControlWord(), word) << PrecisionText(p);
        EXPECT_EQ(ReadMXCSR() & ~MxcsrFlags, mxcsr) << PrecisionText(p);
    }
}
} // namespace

namespace {
// The screen asks MPFR about fewer outputs and finds the same worst inputs
// with the same errors as MPFR alone; Extended has no screen.
TEST(WorstCaseSearch, TheScreenFindsWhatMpfrAloneFinds)
{
    for (TPrecision p : {TPrecision::Single, TPrecision::Double, TPrecision::Extended}) {
        auto search = [p](bool screen) {
            TSearchOptions options;
            options.Evaluations = 20000;
            options.Threads = 2;
            options.Seed = 3;
            options.Screen = screen;
            return SearchWorstCases(p, [p] { return std::make_unique<TEntryRunner>(BuiltIns(), p, 2); }, options);
        };
        const TSearchResult screened = search(true), alone = search(false);
        EXPECT_EQ(alone.ExactEvaluations, alone.Evaluations) << PrecisionText(p);
        if (p == TPrecision::Extended) {
            EXPECT_EQ(screened.ExactEvaluations, screened.Evaluations);
        } else {
            EXPECT_LT(screened.ExactEvaluations, screened.Evaluations / 2) << PrecisionText(p);
        }
        for (const auto& [a, b] : {std::pair{&screened.Radius, &alone.Radius}, std::pair{&screened.Angle, &alone.Angle}}) {
            ASSERT_EQ(a->Worst.size(), b->Worst.size()) << PrecisionText(p);
            for (std::size_t i = 0; i < a->Worst.size(); ++i) {
                EXPECT_EQ(a->Worst[i].Rect, b->Worst[i].Rect) << PrecisionText(p) << " case " << i;
                EXPECT_EQ(a->Worst[i].Error, b->Worst[i].Error) << PrecisionText(p) << " case " << i;
            }
        }
    }
}
} // namespace

namespace {
// The Angle through the quotient Y/X rounded to Double: where Y/X lies
// just above a power of two and its arctangent just below, the quotient's
// ulp is twice the Angle's and its rounding counts twice, so the Angle errs
// by up to about 1.5 ulps on those rays and by about 0.5 elsewhere. The
// worst point of such a ray is one of a few: the search tries the rays a
// run of points at a time.
void QuotientFirst(double x, double y, double& radius, double& angle)
{
    radius = std::hypot(x, y);
    angle = x > 0 ? std::atan(y / x) : std::atan2(y, x);
}

TEST(WorstCaseSearch, FindsTheWorstPointsOfTheWorstRays)
{
    const TSearchResult r = SearchOf(QuotientFirst, 100000);
    EXPECT_GT(r.Angle.MaxError, 1.48);
    EXPECT_LT(r.Angle.MaxError, 1.51);
    // Each of the worst is an input of its own, not a copy of another
    // scaled by a power of two.
    for (std::size_t i = 0; i < r.Angle.Worst.size(); ++i)
        for (std::size_t j = 0; j < i; ++j) {
            TComplexRectDouble a, b;
            std::memcpy(&a, r.Angle.Worst[i].Rect.data(), sizeof a);
            std::memcpy(&b, r.Angle.Worst[j].Rect.data(), sizeof b);
            int ea, eb;
            const bool sameX = std::frexp(a.X, &ea) == std::frexp(b.X, &eb);
            const int shift = ea - eb;
            EXPECT_FALSE(sameX && std::frexp(a.Y, &ea) == std::frexp(b.Y, &eb) && ea - eb == shift)
                << i << " and " << j << " are one input at two scales";
        }
}
} // namespace

namespace {
// A Radius computed from the inputs scaled up when they are tiny, and
// scaled back: below the normal range the result is rounded a second time,
// to fewer bits, and errs by up to half an ulp more half the first error
// (at most 0.75 ulps and a little), against about half an ulp elsewhere.
void RoundedTwiceBelowTheNormalRange(double x, double y, double& radius, double& angle)
{
    Sound(x, y, radius, angle);
    constexpr int Up = 600;
    if (std::fabs(x) < std::ldexp(1.0, -1000) && std::fabs(y) < std::ldexp(1.0, -1000))
        radius = std::ldexp(std::hypot(std::ldexp(x, Up), std::ldexp(y, Up)), -Up);
}

TEST(WorstCaseSearch, FindsTheResultsRoundedTwiceBelowTheNormalRange)
{
    const TSearchResult r = SearchOf(RoundedTwiceBelowTheNormalRange, 100000);
    EXPECT_GT(r.Radius.MaxError, 0.7);
    TComplexRectDouble worst;
    std::memcpy(&worst, r.Radius.Worst.front().Rect.data(), sizeof worst);
    EXPECT_LT(std::hypot(worst.X, worst.Y), std::numeric_limits<double>::min());
}
} // namespace
