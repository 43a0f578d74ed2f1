/*
 * Makes the input sets a kernel is timed on, sizes the timed runs and words the verdict on a slow
 * set. InputClasses turns the run-time precision into a TClassMaker, which returns its points as
 * raw record bytes. SpreadSample thins such bytes, BudgetedRun turns a time per call into points
 * and passes, and SlowerThanNormal compares two finished measurements. Making the classes rebuilds
 * the program-wide benchmark arrays, so pointers taken from them earlier no longer hold.
 */
#include "bench/InputClasses.h"

#include "bench/BenchDataSets.h"
#include "kernels/KernelRunner.h"
#include "kernels/NumberText.h"
#include "kernels/PrecisionTraits.h"
#include "platform/FloatEnvironment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace r2p {

namespace {
constexpr uint64_t ClassSeed = 20261226;
// Below this, a class is never called slower: run-to-run noise of a quiet
// machine is a few per cent.
constexpr double LeastSlowdown = 1.10;

template <TPrecision P>
class TClassMaker {
public:
    using T = typename TPrecisionTraits<P>::TField;
    using TLimits = std::numeric_limits<T>;

    std::vector<TInputClass> Make()
    {
        std::vector<TInputClass> classes;
        // Must come before BenchArrays, which copies the array pointers as they are at that
        // moment.
        CreateBenchDataSets();
        const auto arrays = BenchArrays<P>(false);
        {
            TInputClass defined{"benchmark data", {}};
            for (std::size_t k = 0; k < ClassPoints && k < static_cast<std::size_t>(ArraySize); ++k)
                Add(defined, arrays.Input[k].X, arrays.Input[k].Y);
            classes.push_back(std::move(defined));
        }
        classes.push_back(Class(NormalClassName, [&] { return Point(Normal(), Normal()); }));
        classes.push_back(Class("|Y| much smaller than |X|", [&] {
            const T x = Normal();
            T y;
            {
                TScopedX87Masked masked;
                // For double (53 digits) the factor runs from 2^-107 to 2^-53, so Y is at most
                // about half a unit in X's last place.
                y = x * std::ldexp(T(1), -Int(TLimits::digits, 2 * TLimits::digits)) * Fraction();
            }
            return Point(x, Signed(y));
        }));
        classes.push_back(Class("X close to plus or minus Y", [&] {
            const T x = Normal();
            T y = std::fabs(x);
            // Zero to four representable steps above |X|; zero steps give the exact diagonal.
            for (int k = Int(0, 4); k > 0; --k)
                y = std::nextafter(y, TLimits::infinity());
            return Point(x, Signed(y));
        }));
        classes.push_back(Class("subnormal inputs", [&] {
            return Point(Signed(Subnormal()), Signed(Subnormal()));
        }));
        classes.push_back(Class("results near overflow", [&] {
            T x;
            {
                TScopedX87Masked masked;
                // The last factor lies between 0.75 and 0.875, so X is 0.5 to 0.583 of the
                // maximum. The magnitude, X times the root of 2, stays finite at 0.71 to 0.82 of
                // it, though X squared overflows.
                x = TLimits::max() / T(1.5L) * (T(1) - Fraction() / T(4));
            }
            return Point(Signed(x), Signed(x));
        }));
        classes.push_back(Class("zeros and axes", [&] {
            // Negating zero gives minus zero, so both signs of zero occur.
            const T zero = Signed(T(0));
            switch (Int(0, 2)) {
            case 0: return Point(zero, Signed(T(0)));
            case 1: return Point(Normal(), zero);
            default: return Point(zero, Normal());
            }
        }));
        return classes;
    }

private:
    template <class TMake>
    TInputClass Class(const char* name, TMake make)
    {
        TInputClass c{name, {}};
        for (std::size_t k = 0; k < ClassPoints; ++k) {
            const auto [x, y] = make();
            Add(c, x, y);
        }
        return c;
    }
    static void Add(TInputClass& c, T x, T y)
    {
        typename TPrecisionTraits<P>::TRect rect;
        // The record is copied as bytes, padding included, so it is cleared first.
        std::memset(&rect, 0, sizeof rect);
        rect.X = x;
        rect.Y = y;
        const auto* bytes = reinterpret_cast<const unsigned char*>(&rect);
        c.Records.insert(c.Records.end(), bytes, bytes + sizeof rect);
    }
    static std::pair<T, T> Point(T x, T y) { return {x, y}; }
    int Int(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    T Fraction() { return static_cast<T>(std::uniform_real_distribution<double>(0.5, 1.0)(random_)); }
    T Signed(T v) { return (random_() & 1) ? -v : v; }
    // Magnitudes log-uniform over a range whose squares stay normal.
    T Normal()
    {
        TScopedX87Masked masked;
        // For double the exponent runs from -508 to 510: magnitudes from 2^-509 to 2^510, squares
        // from 2^-1018 to 2^1020.
        return Signed(std::ldexp(Fraction(), Int(TLimits::min_exponent / 2 + 2, TLimits::max_exponent / 2 - 2)));
    }
    // For double the values run from 2^-1074, the least subnormal, to 2^-1023, so none rounds to
    // zero or reaches the normal range.
    T Subnormal()
    {
        TScopedX87Masked masked;
        // A random number of steps above zero, below the least normal number.
        return std::ldexp(Fraction(), TLimits::min_exponent - 1 - Int(1, TLimits::digits - 2));
    }

    // One generator serves the classes in turn: adding or reordering a class changes the points of
    // those after it.
    std::mt19937_64 random_{ClassSeed};
};

// The slowest run over the fastest, less one: how far the runs spread.
double SpreadOf(const TBenchMeasurement& m)
{
    // Without runs or a positive fastest time there is nothing to divide, and the spread counts as
    // none.
    if (m.RunTimes.empty() || m.MinTime <= 0)
        return 0;
    const int64_t slowest = *std::max_element(m.RunTimes.begin(), m.RunTimes.end());
    return static_cast<double>(slowest) / static_cast<double>(m.MinTime) - 1;
}
} // namespace

std::vector<TInputClass> InputClasses(TPrecision precision)
{
    return DispatchPrecision(precision, []<TPrecision P>(TPrecisionTag<P>) { return TClassMaker<P>().Make(); });
}

TBudgetedRun BudgetedRun(double nsPerCall, std::size_t points, double budgetNs, int64_t callsAtMost, bool mayCut)
{
    if (points == 0)
        return {};
    const double perPass = std::max(nsPerCall, 0.0) * static_cast<double>(points);
    const int64_t byCalls = std::max<int64_t>(1, callsAtMost / static_cast<int64_t>(points));
    if (perPass <= budgetNs) {
        // A pass that takes no time is limited by calls alone. With 1000 points at 50 ns, a budget
        // of 30e6 ns allows 600 passes, but 100000 calls at most cut them to 100.
        const double byTime = perPass > 0 ? std::floor(budgetNs / perPass) : static_cast<double>(byCalls);
        return {points, static_cast<int32_t>(std::clamp<double>(byTime, 1, static_cast<double>(byCalls)))};
    }
    if (!mayCut)
        return {points, 1};
    // At 100000 ns per call, a budget of 30e6 ns leaves 300 of 1000 points, run once.
    const double fit = std::floor(budgetNs / nsPerCall);
    return {static_cast<std::size_t>(std::clamp<double>(fit, 1, static_cast<double>(points))), 1};
}

std::vector<unsigned char> SpreadSample(TPrecision precision, const std::vector<unsigned char>& records,
                                        std::size_t count)
{
    const std::size_t size = RecordSize(precision);
    const std::size_t points = records.size() / size;
    // 1000 points and a count of 64 give a step of 15; the size check in the loop then stops at 64
    // records, where the step alone would take 67. A set smaller than count is taken whole.
    const std::size_t step = std::max<std::size_t>(1, points / std::max<std::size_t>(1, count));
    std::vector<unsigned char> sample;
    for (std::size_t k = 0; k < points && sample.size() < count * size; k += step)
        sample.insert(sample.end(), records.begin() + static_cast<std::ptrdiff_t>(k * size),
                      records.begin() + static_cast<std::ptrdiff_t>((k + 1) * size));
    return sample;
}

std::optional<std::string> SlowerThanNormal(const std::string& name, const TBenchMeasurement& measured,
                                            const TBenchMeasurement& normal)
{
    const double base = normal.NanosecondsPerPoint();
    if (base <= 0)
        return std::nullopt;
    const double ratio = measured.NanosecondsPerPoint() / base;
    const double noise = std::max(SpreadOf(measured), SpreadOf(normal));
    // A ratio of 1.35 is reported when the wider spread is 0.07, but not when it is 0.40.
    if (ratio < LeastSlowdown || ratio - 1 <= noise)
        return std::nullopt;
    // Three significant digits, as "146" or "1.35".
    return name + ": " + SignificantText(ratio, 3) + " times slower";
}

} // namespace r2p
