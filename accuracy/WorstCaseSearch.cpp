#include "accuracy/WorstCaseSearch.h"

#include "kernels/PrecisionTraits.h"
#include "platform/FloatEnvironment.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <mpfr.h>
#include <mutex>
#include <random>
#include <thread>

namespace r2p {

namespace {
using TClock = std::chrono::steady_clock;

// The bits the exact values are computed with: far more than the 64 of
// Extended, so that their own rounding is far below the errors measured.
constexpr mpfr_prec_t ExactBits = 256;
// Inputs per batch of calls, and the worst inputs each field keeps to climb from.
constexpr std::size_t SearchBatch = 1024;
constexpr std::size_t ClimbPool = 16;
// The points of a ray tried together (TSearchPart::RunOnRay).
constexpr std::size_t RayRun = 32;
// x87 exception masks (control word bits 0-5) and SSE ones (MXCSR bits 7-12).
constexpr uint16_t X87AllMasks = 0x3F;
constexpr uint32_t SseAllMasks = 0x1F80;
constexpr uint64_t SeedStride = 0x9E3779B97F4A7C15;
// A shard's parts draw from seeds 2^32 apart from the next shard's.
constexpr int ShardSeedShift = 32;
// The strata of the draws (TSearchPart::Stratum).
constexpr unsigned StrataCount = 9;
// The stratum of results next to a power of two.
constexpr unsigned EdgeStratum = 7;
// 2 pi, for the directions of a Radius drawn near a power of two.
constexpr long double FullTurn = 6.283185307179586476925286766559L;

template <TPrecision P>
using TFieldOf = typename TPrecisionTraits<P>::TField;

// A format's precision and the exponent (MPFR's convention, value = m * 2^e
// with 1/2 <= m < 1) of its least normal number.
template <TPrecision P>
constexpr mpfr_prec_t FormatBits = std::numeric_limits<TFieldOf<P>>::digits;
template <TPrecision P>
constexpr mpfr_exp_t LeastNormalExponent = std::numeric_limits<TFieldOf<P>>::min_exponent;

// MPFR's own, reset for each thread: the default range holds every
// format's values and their products.
struct TExact {
    mpfr_t X, Y, Radius, Angle, Difference;
    TExact() { mpfr_inits2(ExactBits, X, Y, Radius, Angle, Difference, static_cast<mpfr_ptr>(nullptr)); }
    ~TExact() { mpfr_clears(X, Y, Radius, Angle, Difference, static_cast<mpfr_ptr>(nullptr)); }
    TExact(const TExact&) = delete;
    TExact& operator=(const TExact&) = delete;
};

template <class T>
void SetExact(mpfr_t to, T value)
{
    if constexpr (std::is_same_v<T, long double>)
        mpfr_set_ld(to, value, MPFR_RNDN);
    else
        mpfr_set_d(to, static_cast<double>(value), MPFR_RNDN);
}

template <TPrecision P>
void ComputeExact(TExact& e, TFieldOf<P> x, TFieldOf<P> y)
{
    SetExact(e.X, x);
    SetExact(e.Y, y);
    mpfr_hypot(e.Radius, e.X, e.Y, MPFR_RNDN);
    mpfr_atan2(e.Angle, e.Y, e.X, MPFR_RNDN);
}

// |result - exact| / ulp(exact) in the format of P.
template <TPrecision P>
double FieldError(TExact& e, TFieldOf<P> result, mpfr_t exact)
{
    using T = TFieldOf<P>;
    constexpr double infinite = std::numeric_limits<double>::infinity();
    if (mpfr_nan_p(exact))
        return std::isnan(result) ? 0 : infinite;
    if (std::isnan(result))
        return infinite;
    if (mpfr_inf_p(exact))
        return std::isinf(result) && std::signbit(result) == (mpfr_sgn(exact) < 0) ? 0 : infinite;
    const mpfr_exp_t exponent =
        mpfr_zero_p(exact) ? LeastNormalExponent<P> : std::max<mpfr_exp_t>(mpfr_get_exp(exact), LeastNormalExponent<P>);
    if (std::isinf(result)) {
        // Infinity is the rounded value of an exact value beyond the
        // largest finite one by half an ulp or more.
        SetExact(e.Difference, std::numeric_limits<T>::max());
        mpfr_abs(e.Difference, e.Difference, MPFR_RNDN);
        mpfr_t half;
        mpfr_init2(half, ExactBits);
        mpfr_set_ui_2exp(half, 1, exponent - FormatBits<P> - 1, MPFR_RNDN);
        mpfr_add(e.Difference, e.Difference, half, MPFR_RNDN);
        mpfr_clear(half);
        const bool beyond = mpfr_cmpabs(exact, e.Difference) >= 0 && std::signbit(result) == (mpfr_sgn(exact) < 0);
        return beyond ? 0 : infinite;
    }
    SetExact(e.Difference, result);
    mpfr_sub(e.Difference, e.Difference, exact, MPFR_RNDN);
    mpfr_abs(e.Difference, e.Difference, MPFR_RNDN);
    mpfr_mul_2si(e.Difference, e.Difference, -(exponent - FormatBits<P>), MPFR_RNDN);
    return mpfr_get_d(e.Difference, MPFR_RNDN);
}

template <TPrecision P>
TContinuousError ErrorOf(TExact& e, TFieldOf<P> x, TFieldOf<P> y, TFieldOf<P> radius, TFieldOf<P> angle)
{
    ComputeExact<P>(e, x, y);
    return {FieldError<P>(e, radius, e.Radius), FieldError<P>(e, angle, e.Angle)};
}

template <TPrecision P>
struct TPoint {
    TFieldOf<P> X, Y;
    // The same bits (an Extended field's gap bytes left out).
    bool operator==(const TPoint& o) const
    {
        constexpr std::size_t bytes = FieldValueBytes<TFieldOf<P>>;
        return std::memcmp(&X, &o.X, bytes) == 0 && std::memcmp(&Y, &o.Y, bytes) == 0;
    }
};

template <TPrecision P>
std::vector<unsigned char> RectBytes(const TPoint<P>& p)
{
    typename TPrecisionTraits<P>::TRect rect;
    std::memset(&rect, 0, sizeof rect);
    // The value bytes only: an assignment may copy an Extended field's gap
    // bytes from wherever the value was.
    std::memcpy(&rect.X, &p.X, FieldValueBytes<TFieldOf<P>>);
    std::memcpy(&rect.Y, &p.Y, FieldValueBytes<TFieldOf<P>>);
    std::vector<unsigned char> bytes(sizeof rect);
    std::memcpy(bytes.data(), &rect, sizeof rect);
    return bytes;
}

// The worst inputs of one field, distinct, largest error first.
template <TPrecision P>
class TWorstList {
public:
    struct TEntry {
        TPoint<P> Point;
        typename TPrecisionTraits<P>::TPolar Out;
        double Error;
    };
    explicit TWorstList(std::size_t keep) : keep_(keep) {}
    void Offer(const TPoint<P>& p, const typename TPrecisionTraits<P>::TPolar& out, double error)
    {
        if (entries_.size() == keep_ && error <= entries_.back().Error)
            return;
        // An input and its copies scaled by powers of two are one case, kept
        // at its worst: the list names different inputs, not one at many scales.
        for (TEntry& e : entries_)
            if (e.Point == p || SameUpToScale(e.Point, p)) {
                if (error > e.Error && !(e.Point == p)) {
                    e = {p, out, error};
                    Sort();
                }
                return;
            }
        entries_.push_back({p, out, error});
        Sort();
        if (entries_.size() > keep_)
            entries_.pop_back();
    }
    const std::vector<TEntry>& Entries() const { return entries_; }
    // The error an input must pass to enter the list; -inf while it has room.
    double Threshold() const
    {
        return entries_.size() < keep_ ? -std::numeric_limits<double>::infinity() : entries_.back().Error;
    }

private:
    void Sort()
    {
        std::stable_sort(entries_.begin(), entries_.end(), [](const TEntry& a, const TEntry& b) { return a.Error > b.Error; });
    }
    // The same significands, signs and difference of exponents.
    static bool SameUpToScale(const TPoint<P>& a, const TPoint<P>& b)
    {
        if (a.X == 0 || a.Y == 0 || b.X == 0 || b.Y == 0 || !std::isfinite(a.X) || !std::isfinite(a.Y) ||
            !std::isfinite(b.X) || !std::isfinite(b.Y))
            return false;
        int eax, eay, ebx, eby;
        const TFieldOf<P> max = std::frexp(a.X, &eax), may = std::frexp(a.Y, &eay);
        const TFieldOf<P> mbx = std::frexp(b.X, &ebx), mby = std::frexp(b.Y, &eby);
        return max == mbx && may == mby && eax - eay == ebx - eby;
    }

    std::size_t keep_;
    std::vector<TEntry> entries_;
};

// What the threads of one search share: the counters of the progress line
// (no thread steers another through them).
struct TSharedCounters {
    std::atomic<uint64_t> Evaluations{0};
    std::atomic<double> Radius{0}, Angle{0};
    std::atomic<bool> Stopped{false};
};

void RaiseTo(std::atomic<double>& largest, double value)
{
    double seen = largest.load();
    while (value > seen && !largest.compare_exchange_weak(seen, value)) {
    }
}

// The screen: each output's errors against a wider evaluation than its
// format (double for Single, the x87 registers' long double for Double),
// far cheaper than MPFR; none for Extended. The long double reference uses
// the same FPATAN as the kernels and glibc's hypotl, within a few ulps of
// its 64 bits: the margins cover that many times over.
template <TPrecision P>
struct TScreenOf {
    using T = void;  // no screen
};
template <>
struct TScreenOf<TPrecision::Single> {
    using T = double;
};
template <>
struct TScreenOf<TPrecision::Double> {
    using T = long double;
};
// In ulps of the format: the screen's own error is below 2^-29 ulps of
// Single (double's 53 bits) and 2^-11 ulps of Double (64 bits) a step.
template <TPrecision P>
constexpr double ScreenMargin = P == TPrecision::Single ? 1e-6 : 1e-2;

// The screened continuous errors; false where the screen cannot tell (no
// screen for the format, a result or a reference that is no finite number).
template <TPrecision P>
bool ScreenedError(TFieldOf<P> x, TFieldOf<P> y, TFieldOf<P> radius, TFieldOf<P> angle, TContinuousError& e)
{
    using W = typename TScreenOf<P>::T;
    if constexpr (std::is_void_v<W>) {
        (void)x, (void)y, (void)radius, (void)angle, (void)e;
        return false;
    } else {
        using TLimits = std::numeric_limits<TFieldOf<P>>;
        const W wx = x, wy = y;
        const W exact[2] = {std::hypot(wx, wy), std::atan2(wy, wx)};
        const W result[2] = {radius, angle};
        double errors[2];
        for (int i = 0; i < 2; ++i) {
            if (!std::isfinite(exact[i]) || !std::isfinite(result[i]))
                return false;
            // The ulp of the reference in the format (the least subnormal
            // below the normal range).
            const int exponent = exact[i] == 0 ? TLimits::min_exponent - 1
                                               : std::max(std::ilogb(exact[i]), TLimits::min_exponent - 1);
            errors[i] = static_cast<double>(std::fabs(result[i] - exact[i]) /
                                            std::ldexp(W(1), exponent - (TLimits::digits - 1)));
        }
        e = {errors[0], errors[1]};
        return true;
    }
}

// One thread's part of the search.
template <TPrecision P>
class TSearchPart {
public:
    using T = TFieldOf<P>;
    using TLimits = std::numeric_limits<T>;
    using TPolar = typename TPrecisionTraits<P>::TPolar;

    TSearchPart(TKernelRunner& session, uint64_t seed, unsigned firstStratum, std::size_t keep, uint16_t word,
                uint32_t mxcsr, TSharedCounters& shared)
        : session_(session), random_(seed), radius_(std::max(keep, ClimbPool)), angle_(std::max(keep, ClimbPool)),
          word_(word), mxcsr_(mxcsr), stratum_(firstStratum), shared_(shared)
    {
    }

    // Evaluates the seeds, then searches until the evaluations are made,
    // the deadline passes or a stop is asked; only the seeds when
    // seedsOnly. report, when set, is called after each batch.
    void Run(const std::vector<TPoint<P>>& seeds, bool seedsOnly, std::optional<uint64_t> evaluations,
             TClock::time_point deadline, const std::function<bool()>& stop, const std::function<void()>& report)
    {
        auto stopped = [&] {
            if (shared_.Stopped.load())
                return true;
            if (stop && stop()) {
                shared_.Stopped.store(true);
                return true;
            }
            return false;
        };
        auto batch = [&](const std::vector<TPoint<P>>& points) {
            Evaluate(points);
            if (report)
                report();
        };
        for (std::size_t from = 0; from < seeds.size() && !stopped(); from += SearchBatch) {
            std::size_t size = std::min(SearchBatch, seeds.size() - from);
            if (evaluations && !seedsOnly)
                size = static_cast<std::size_t>(std::min<uint64_t>(size, *evaluations - std::min(evaluations_, *evaluations)));
            if (size == 0)
                break;
            batch(std::vector<TPoint<P>>(seeds.begin() + static_cast<std::ptrdiff_t>(from),
                                         seeds.begin() + static_cast<std::ptrdiff_t>(from + size)));
        }
        if (seedsOnly)
            return;
        while ((evaluations ? evaluations_ < *evaluations : TClock::now() < deadline) && !stopped()) {
            std::size_t size = SearchBatch;
            if (evaluations)
                size = static_cast<std::size_t>(std::min<uint64_t>(size, *evaluations - evaluations_));
            batch(NextBatch(size));
        }
    }

    uint64_t Evaluations() const { return evaluations_; }
    uint64_t ExactEvaluations() const { return exactEvaluations_; }
    void SetScreen(bool screen) { screen_ = screen; }
    const TWorstList<P>& Radius() const { return radius_; }
    const TWorstList<P>& Angle() const { return angle_; }

private:
    T Draw(int exponent, bool negative)
    {
        std::uniform_real_distribution<long double> fraction(1.0L, 2.0L);
        T v;
        {
            TScopedX87Masked masked;
            v = static_cast<T>(std::ldexp(fraction(random_), exponent));
        }
        return negative ? -v : v;
    }
    int RandomExponent(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
    bool Coin() { return (random_() & 1) != 0; }

    // An input of the stratum `kind`.
    TPoint<P> Stratum(unsigned kind)
    {
        const int lowest = TLimits::min_exponent - TLimits::digits, highest = TLimits::max_exponent - 1;
        const int digits = TLimits::digits;
        TScopedX87Masked masked;
        switch (kind % StrataCount) {
        case 0: {  // the whole range
            return {Draw(RandomExponent(lowest, highest), Coin()), Draw(RandomExponent(lowest, highest), Coin())};
        }
        case 1: {  // |Y| much smaller or larger than |X|
            const int ex = RandomExponent(lowest / 2, highest / 2);
            const int ey = ex - RandomExponent(digits / 2, 2 * digits + 8);
            const T a = Draw(ex, Coin()), b = Draw(ey, Coin());
            return Coin() ? TPoint<P>{a, b} : TPoint<P>{b, a};
        }
        case 2: {  // X close to plus or minus Y
            const T x = Draw(RandomExponent(lowest / 2, highest / 2), Coin());
            T y = std::fabs(x);
            for (int k = RandomExponent(0, 6); k > 0; --k)
                y = std::nextafter(y, Coin() ? TLimits::infinity() : T(0));
            return {x, Coin() ? y : -y};
        }
        case 3: {  // results near the subnormal boundary
            const int e = TLimits::min_exponent + RandomExponent(-digits, 2);
            if (Coin())
                return {Draw(e, Coin()), Draw(e + RandomExponent(-3, 3), Coin())};
            // An Angle there: Y tiny against X.
            return {Draw(RandomExponent(-4, 4), Coin()), Draw(e, Coin())};
        }
        case 4: {  // results near overflow: from a few ulps below the edge to a few thousand
            const T edge = TLimits::max() / static_cast<T>(1.4142135623730950488L);
            const uint64_t below = random_() % (uint64_t{1} << RandomExponent(1, 12));
            const T jitter = static_cast<T>(1) - std::ldexp(static_cast<T>(below), -digits);
            const T x = edge * jitter;
            return {Coin() ? x : -x, Coin() ? x : -std::nextafter(x, T(0))};
        }
        case 5: {  // binade edges
            const int ex = RandomExponent(lowest / 2, highest / 2), ey = ex + RandomExponent(-4, 4);
            T x = std::ldexp(T(1), ex), y = std::ldexp(T(1), ey);
            if (Coin())
                x = std::nextafter(x, T(0));
            if (Coin())
                y = std::nextafter(y, T(0));
            return {Coin() ? x : -x, Coin() ? y : -y};
        }
        case 6: {  // magnitudes within a few binades of each other: the Angle's own range
            const int ex = RandomExponent(lowest / 2, highest / 2);
            return {Draw(ex, Coin()), Draw(ex + RandomExponent(-6, 6), Coin())};
        }
        case 7: {  // a Radius on either side of a power of two, in any direction (the Angle's: AngleEdgeInto)
            std::uniform_real_distribution<long double> unit(0.0L, 1.0L);
            const long double offset = std::ldexp((Coin() ? 1 : -1) * unit(random_), -RandomExponent(2, 2 * digits));
            const long double radius =
                std::ldexp(1.0L + offset, RandomExponent(TLimits::min_exponent - 1, TLimits::max_exponent - 1));
            const long double direction = unit(random_) * FullTurn;
            return {static_cast<T>(radius * std::cos(direction)), static_cast<T>(radius * std::sin(direction))};
        }
        default: {  // the axes and the quadrants' edges
            const T a = Draw(RandomExponent(lowest / 2, highest / 2), Coin());
            const T b = Coin() ? std::copysign(T(0), Coin() ? T(1) : T(-1)) : Draw(lowest + RandomExponent(0, digits), Coin());
            return Coin() ? TPoint<P>{a, b} : TPoint<P>{b, a};
        }
        }
    }

    // An input of the stratum `kind`, or for the Angle's half of the
    // stratum of results next to a power of two a run of points of one ray.
    void StratumInto(unsigned kind, std::vector<TPoint<P>>& points)
    {
        if (kind % StrataCount == EdgeStratum && Coin())
            AngleEdgeInto(points);
        else
            points.push_back(Stratum(kind));
    }

    // |Angle| just below 2^-k while Y/X is at or just above it (its
    // arctangent is smaller: within about 2^-2k/3 of the edge, relatively),
    // where the quotient's ulp is twice the Angle's and its rounding counts
    // twice. The region holds few rays for a small k (some 2^(digits-2k)/3),
    // so the draws cover it evenly, a ray at a time: a ray's worst point
    // needs a few dozen points to show.
    void AngleEdgeInto(std::vector<TPoint<P>>& points)
    {
        TScopedX87Masked masked;
        std::uniform_real_distribution<long double> unit(0.0L, 1.0L);
        // Small k more often: their rays are fewer, and the quotient's
        // rounding and the arctangent's own error both count most there.
        const int k = RandomExponent(0, RandomExponent(0, TLimits::digits / 2));
        const long double below = unit(random_) * std::ldexp(1.0L, -2 * k) / 3;
        const long double angle = std::ldexp(1.0L - below, -k);
        const long double slope = std::tan(angle);
        const bool negativeX = Coin(), negativeY = Coin();
        const int e = RandomExponent(TLimits::min_exponent - TLimits::digits, TLimits::max_exponent - 1) / 2;
        RunOnRay(negativeX != negativeY ? -slope : slope, e, negativeX, points);
    }

    // RayRun points of the ray of the given slope: X anywhere in the binade
    // [2^(exponent-1), 2^exponent) with its sign, Y the nearest to the ray.
    void RunOnRay(long double slope, int exponent, bool negativeX, std::vector<TPoint<P>>& points)
    {
        std::uniform_real_distribution<long double> half(0.5L, 1.0L);
        for (std::size_t i = 0; i < RayRun; ++i) {
            const long double drawn = std::ldexp(half(random_), exponent);
            const T x = static_cast<T>(negativeX ? -drawn : drawn);
            points.push_back({x, static_cast<T>(static_cast<long double>(x) * slope)});
        }
    }

    T Step(T v, int steps)
    {
        for (; steps > 0; --steps)
            v = std::nextafter(v, TLimits::infinity());
        for (; steps < 0; ++steps)
            v = std::nextafter(v, -TLimits::infinity());
        return v;
    }

    // Points of the ray through p (half the runs) or of a ray near it, its
    // slope Y/X moved by up to 2^-j relatively (j from 4 to the format's
    // digits), X anywhere in its binade and Y the nearest to the ray. Along one ray the exact Angle hardly moves, while whatever the
    // kernel rounds on the way (the quotient Y/X, its products) is drawn
    // anew at each point: a ray's worst point shows how bad the ray is only
    // after a few dozen points, so the rays are tried a run of points at a time.
    void RayInto(const TPoint<P>& p, std::vector<TPoint<P>>& points)
    {
        if (p.X == 0 || p.Y == 0 || !std::isfinite(p.X) || !std::isfinite(p.Y)) {
            points.push_back(p);
            return;
        }
        std::uniform_real_distribution<long double> unit(-1.0L, 1.0L);
        const long double moved = Coin() ? 0 : std::ldexp(unit(random_), -RandomExponent(4, TLimits::digits));
        const long double slope = static_cast<long double>(p.Y) / static_cast<long double>(p.X) * (1.0L + moved);
        int e;
        (void)std::frexp(p.X, &e);
        RunOnRay(slope, e, std::signbit(p.X), points);
    }

    // p by a power of two: the exact results scale with it, and so do the
    // kernel's where its arithmetic is exact in scaling. Half the moves put
    // the Radius in the binade just below the normal range, where a kernel
    // that scales its inputs up rounds its result a second time, to fewer
    // bits, so that its largest error there is half an ulp more half its
    // largest error elsewhere; the others go anywhere in the range.
    TPoint<P> Scaled(const TPoint<P>& p)
    {
        const long double radius = std::hypot(static_cast<long double>(p.X), static_cast<long double>(p.Y));
        if (radius == 0 || !std::isfinite(radius))
            return p;
        const int at = std::ilogb(radius);
        const int to = Coin() ? TLimits::min_exponent - 2
                              : RandomExponent(TLimits::min_exponent - TLimits::digits, TLimits::max_exponent - 2);
        return {static_cast<T>(std::ldexp(static_cast<long double>(p.X), to - at)),
                static_cast<T>(std::ldexp(static_cast<long double>(p.Y), to - at))};
    }

    // Neighbours of one of the worst inputs found so far: a few ulps away
    // in X, in Y or both, a larger jump of the significand that keeps the
    // exponent, the input scaled, or a run of points of a ray near its own.
    void ClimbInto(const TPoint<P>& from, std::vector<TPoint<P>>& points)
    {
        TScopedX87Masked masked;
        TPoint<P> p = from;
        const unsigned how = static_cast<unsigned>(random_() % 6);
        if (how == 5) {
            RayInto(p, points);
            return;
        }
        auto near = [&](T v) { return Step(v, RandomExponent(-8, 8)); };
        auto jump = [&](T v) {
            if (v == 0 || !std::isfinite(v))
                return near(v);
            int e;
            const T m = std::frexp(v, &e);
            const T shift = std::ldexp(static_cast<T>(static_cast<long double>(random_() % 2001) - 1000.0L),
                                       -RandomExponent(8, TLimits::digits));
            T moved = m + shift;
            if (std::fabs(moved) < T(0.5) || std::fabs(moved) >= T(1))
                moved = m;
            return std::ldexp(moved, e);
        };
        switch (how) {
        case 0: p.X = near(p.X); break;
        case 1: p.Y = near(p.Y); break;
        case 2: p.X = near(p.X), p.Y = near(p.Y); break;
        case 3: p.X = jump(p.X), p.Y = jump(p.Y); break;
        default: p = Scaled(p); break;
        }
        points.push_back(p);
    }

    std::vector<TPoint<P>> NextBatch(std::size_t size)
    {
        std::vector<TPoint<P>> points;
        points.reserve(size);
        // Half of each batch explores the strata; half climbs from the worst
        // inputs of both fields found so far.
        std::vector<TPoint<P>> pool;
        for (const auto* list : {&radius_, &angle_})
            for (std::size_t i = 0; i < list->Entries().size() && i < ClimbPool; ++i)
                if (list->Entries()[i].Error > 0)
                    pool.push_back(list->Entries()[i].Point);
        std::size_t drawn = 0;
        while (points.size() < size) {
            if (!pool.empty() && 2 * drawn > points.size())
                ClimbInto(pool[random_() % pool.size()], points);
            else {
                const std::size_t before = points.size();
                StratumInto(stratum_++, points);
                drawn += points.size() - before;
            }
        }
        points.resize(size);
        return points;
    }

    void Evaluate(const std::vector<TPoint<P>>& points)
    {
        std::vector<TCallRow> rows;
        rows.reserve(points.size());
        for (const TPoint<P>& p : points) {
            typename TPrecisionTraits<P>::TRect in;
            std::memset(&in, 0, sizeof in);
            std::memcpy(&in.X, &p.X, FieldValueBytes<T>);
            std::memcpy(&in.Y, &p.Y, FieldValueBytes<T>);
            rows.push_back(CallRowOf(in, word_, mxcsr_));
        }
        for (std::size_t from = 0; from < rows.size();) {
            const TBatchEnd end = session_.Visit(std::span<const TCallRow>(rows).subspan(from),
                                                 [&](std::size_t i, const TCallFacts& facts) {
                                                     Judge(points[from + i], OutputOf<TPolar>(facts));
                                                     return true;
                                                 });
            std::size_t made = end.Visited;
            // With every exception masked no call traps; one that does anyway
            // has no output and is passed over.
            if (end.Trap)
                ++made;
            evaluations_ += made;
            from += made;
            shared_.Evaluations.fetch_add(made);
        }
        if (!radius_.Entries().empty())
            RaiseTo(shared_.Radius, radius_.Entries().front().Error);
        if (!angle_.Entries().empty())
            RaiseTo(shared_.Angle, angle_.Entries().front().Error);
    }

    void Judge(const TPoint<P>& p, const TPolar& out)
    {
        TScopedX87Masked masked;
        // An output whose screened errors are below both lists' thresholds
        // by more than the screen's margin would enter neither: MPFR is
        // asked only about the others, so the lists are those of MPFR alone.
        if (screen_) {
            TContinuousError screened;
            if (ScreenedError<P>(p.X, p.Y, out.Radius, out.Angle, screened) &&
                screened.Radius + ScreenMargin<P> < radius_.Threshold() &&
                screened.Angle + ScreenMargin<P> < angle_.Threshold())
                return;
        }
        ++exactEvaluations_;
        const TContinuousError e = ErrorOf<P>(exact_, p.X, p.Y, out.Radius, out.Angle);
        radius_.Offer(p, out, e.Radius);
        angle_.Offer(p, out, e.Angle);
    }

    TKernelRunner& session_;
    std::mt19937_64 random_;
    TWorstList<P> radius_, angle_;
    uint16_t word_;
    uint32_t mxcsr_;
    uint64_t evaluations_ = 0;
    uint64_t exactEvaluations_ = 0;
    bool screen_ = true;
    unsigned stratum_;
    TSharedCounters& shared_;
    TExact exact_;
};

template <TPrecision P>
TFieldWorst Merge(const std::vector<const TWorstList<P>*>& lists, std::size_t keep)
{
    TWorstList<P> all(keep);
    for (const TWorstList<P>* list : lists)
        for (const auto& e : list->Entries())
            all.Offer(e.Point, e.Out, e.Error);
    TFieldWorst field;
    for (const auto& e : all.Entries()) {
        std::vector<unsigned char> out(sizeof e.Out);
        std::memcpy(out.data(), &e.Out, sizeof e.Out);
        field.Worst.push_back({RectBytes<P>(e.Point), out, e.Error});
    }
    field.MaxError = field.Worst.empty() ? 0 : field.Worst.front().Error;
    return field;
}

template <TPrecision P>
TPoint<P> PointOf(const unsigned char* rect)
{
    typename TPrecisionTraits<P>::TRect r;
    std::memcpy(&r, rect, sizeof r);
    return {r.X, r.Y};
}

template <TPrecision P>
TSearchResult Search(const TSearchRunners& sessions, const TSearchOptions& options)
{
    const int threads = options.SeedsOnly ? 1 : std::max(1, options.Threads);
    const auto keep = static_cast<std::size_t>(std::max(1, options.Worst));
    const uint16_t word = static_cast<uint16_t>(ReadX87ControlWord() | X87AllMasks);
    const uint32_t mxcsr = ReadMXCSR() | SseAllMasks;
    const TClock::time_point start = TClock::now();
    const TClock::time_point deadline =
        start + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(options.MaxSeconds));
    std::vector<TPoint<P>> seeds;
    for (const std::vector<unsigned char>& rect : options.Seeds)
        seeds.push_back(PointOf<P>(rect.data()));
    std::vector<std::unique_ptr<TKernelRunner>> opened;
    for (int k = 0; k < threads; ++k)
        opened.push_back(sessions());
    TSharedCounters shared;
    std::vector<std::unique_ptr<TSearchPart<P>>> parts;
    for (int k = 0; k < threads; ++k) {
        // Each part's own stream of draws, far from the others' and from
        // those of the other shards.
        const uint64_t seed = options.Seed * SeedStride + (options.Shard << ShardSeedShift) + static_cast<uint64_t>(k);
        const auto firstStratum = static_cast<unsigned>(options.Shard % StrataCount);
        parts.push_back(std::make_unique<TSearchPart<P>>(*opened[static_cast<std::size_t>(k)], seed, firstStratum, keep,
                                                         word, mxcsr, shared));
        parts.back()->SetScreen(options.Screen);
    }
    TClock::time_point lastReport = start;
    auto seconds = [&start] { return std::chrono::duration<double>(TClock::now() - start).count(); };
    auto progress = [&] {
        if (!options.Progress || TClock::now() - lastReport < std::chrono::duration<double>(ProgressIntervalSeconds))
            return;
        lastReport = TClock::now();
        options.Progress({seconds(), shared.Evaluations.load(), shared.Radius.load(), shared.Angle.load()});
    };
    std::vector<std::exception_ptr> failures(static_cast<std::size_t>(threads));
    auto run = [&](int k) {
        // The runner's calls load the search's own words: the thread's are
        // put back after them (the caller goes on under its own).
        const TScopedFloatState kept;
        try {
            std::optional<uint64_t> share;
            if (options.Evaluations)
                share = *options.Evaluations / static_cast<uint64_t>(threads) +
                        (static_cast<uint64_t>(k) < *options.Evaluations % static_cast<uint64_t>(threads) ? 1 : 0);
            static const std::vector<TPoint<P>> none;
            parts[static_cast<std::size_t>(k)]->Run(k == 0 ? seeds : none, options.SeedsOnly, share, deadline,
                                                    options.Stop, k == 0 ? std::function<void()>(progress) : nullptr);
        } catch (...) {
            failures[static_cast<std::size_t>(k)] = std::current_exception();
            // The others stop too: the search has failed.
            shared.Stopped.store(true);
        }
        // MPFR keeps caches per thread: the thread's own go with it.
        if (k > 0)
            mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
    };
    std::vector<std::thread> workers;
    for (int k = 1; k < threads; ++k)
        workers.emplace_back(run, k);
    run(0);
    for (std::thread& t : workers)
        t.join();
    for (const std::exception_ptr& failure : failures)
        if (failure)
            std::rethrow_exception(failure);
    TSearchResult result;
    result.Precision = P;
    result.Seconds = seconds();
    result.Stopped = shared.Stopped.load();
    std::vector<const TWorstList<P>*> radius, angle;
    for (const auto& part : parts) {
        result.Evaluations += part->Evaluations();
        result.ExactEvaluations += part->ExactEvaluations();
        radius.push_back(&part->Radius());
        angle.push_back(&part->Angle());
    }
    result.Radius = Merge<P>(radius, keep);
    result.Angle = Merge<P>(angle, keep);
    return result;
}
} // namespace

TContinuousError ContinuousError(TPrecision precision, const unsigned char* rectRecord, const unsigned char* polarRecord)
{
    return DispatchPrecision(precision, [&]<TPrecision P>(TPrecisionTag<P>) {
        TScopedX87Masked masked;
        TExact e;
        const TPoint<P> p = PointOf<P>(rectRecord);
        typename TPrecisionTraits<P>::TPolar out;
        std::memcpy(&out, polarRecord, sizeof out);
        return ErrorOf<P>(e, p.X, p.Y, out.Radius, out.Angle);
    });
}

std::string ExactText(TPrecision precision, const unsigned char* rectRecord, bool radius)
{
    return DispatchPrecision(precision, [&]<TPrecision P>(TPrecisionTag<P>) {
        TScopedX87Masked masked;
        TExact e;
        const TPoint<P> p = PointOf<P>(rectRecord);
        ComputeExact<P>(e, p.X, p.Y);
        char text[128];
        mpfr_snprintf(text, sizeof text, "%.25Rg", radius ? e.Radius : e.Angle);
        return std::string(text);
    });
}

TSearchResult SearchWorstCases(TPrecision precision, const TSearchRunners& sessions, const TSearchOptions& options)
{
    return DispatchPrecision(precision,
                             [&]<TPrecision P>(TPrecisionTag<P>) { return Search<P>(sessions, options); });
}

} // namespace r2p
