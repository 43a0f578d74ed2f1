/*
 * Measures how many representable values lie between a kernel's polar results and the correctly
 * rounded ones. Inputs makes a seeded list of raw records, References computes their MPFR results
 * in the rounding direction of the current control word, and MeasureOne or MeasureSession runs the
 * kernel and passes both distances of a completed call to Account. MeasureOne calls a function in
 * this process, MeasureSession goes through a kernel runner and resumes after a trap. The public
 * functions at the end choose the format and hand over to these templates. Inputs and references
 * must keep the same order, since they are matched by index.
 */
#include "accuracy/UlpAccuracy.h"

#include "kernels/NumberText.h"
#include "kernels/Kernels.h"
#include "kernels/PrecisionTraits.h"
#include "kernels/X87Primitives.h"
#include "platform/FloatEnvironment.h"
#include "platform/FpuTraps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <mpfr.h>
#include <random>

namespace r2p {

namespace {
using TKey = __int128;

// Bit layouts of the three formats. Extended: a sign-and-exponent word and a
// 64-bit significand with an explicit integer bit.
constexpr unsigned ExtendedSignBit = 0x8000, ExtendedExponentMask = 0x7FFF;
constexpr uint64_t ExtendedIntegerBit = 1ull << 63, ExtendedFractionMask = ~ExtendedIntegerBit;
constexpr int ExtendedFractionBits = 63;
constexpr int DoubleFractionBits = 52, DoubleSignShift = 63;
constexpr uint64_t DoubleSignBit = 1ull << DoubleSignShift, DoubleMagnitudeMask = ~DoubleSignBit;
constexpr uint64_t DoubleFractionMask = (1ull << DoubleFractionBits) - 1;
constexpr int DoubleExponentMask = 0x7FF;
constexpr int SingleFractionBits = 23, SingleSignShift = 31;
constexpr uint32_t SingleSignBit = 1u << SingleSignShift, SingleMagnitudeMask = ~SingleSignBit;
constexpr uint32_t SingleFractionMask = (1u << SingleFractionBits) - 1;
constexpr int SingleExponentMask = 0xFF;

// Magnitude keys that count representable values upward from zero.
TKey OrderedKey(uint64_t magnitude, bool negative) { return negative ? -static_cast<TKey>(magnitude) : static_cast<TKey>(magnitude); }

// Adjacent values have keys one apart, and both zeros have key 0, so the least positive and least
// negative subnormals are 2 apart. The 128-bit key leaves room for the 78-bit Extended magnitudes
// and for the difference of two keys of opposite sign.
template <class T>
double Distance(TKey a, TKey b, T va, T vb)
{
    // NaN is tested on the values, because their keys are ordinary numbers just past infinity and
    // would give a meaningless finite distance.
    if (std::isnan(va) || std::isnan(vb))
        return std::isnan(va) && std::isnan(vb) ? 0.0 : NotANumberDistance;
    const TKey d = a > b ? a - b : b - a;
    // Infinity is one step beyond the largest finite value, so confusing the two costs a distance
    // of 1. Distances above 2^53 may be rounded by this conversion.
    return static_cast<double>(d);
}

// Format parameters for MPFR: precision and the exponent range in MPFR's
// convention (value = m * 2^e with 1/2 <= m < 1), subnormals included.
struct TFormat {
    mpfr_prec_t Precision;
    mpfr_exp_t Emin, Emax;
};
// Emin belongs to the least subnormal: in Single that is 2^-149 = 1/2 * 2^-148, hence -148. Emax
// is 128 because the largest finite value lies just below 2^128. The other two formats follow the
// same pattern.
constexpr TFormat SingleFormat{24, -148, 128};
constexpr TFormat DoubleFormat{53, -1073, 1024};
constexpr TFormat ExtendedFormat{64, -16444, 16384};

mpfr_rnd_t RoundingOf(unsigned rc)
{
    // Only the two rounding bits count, and the value not named in a case is round to nearest.
    switch (rc & 3u) {
    case RcDown: return MPFR_RNDD;
    case RcUp: return MPFR_RNDU;
    case RcTruncate: return MPFR_RNDZ;
    default: return MPFR_RNDN;
    }
}

// Computes both references with MPFR's default range widened for the exact
// inputs, then rounds them into the format's range with subnormals.
template <class T, class TSet, class TGet>
void Reference(const TFormat& f, T x, T y, unsigned rc, T& radius, T& angle, TSet set, TGet get)
{
    // MPFR's conversions may use x87 arithmetic of their own.
    TScopedX87Masked masked;
    // The exponent range is state that MPFR keeps outside the numbers, so it is saved here and put
    // back below; otherwise later MPFR work on this thread would inherit the narrow range.
    const mpfr_exp_t savedMin = mpfr_get_emin(), savedMax = mpfr_get_emax();
    const mpfr_rnd_t rnd = RoundingOf(rc);
    mpfr_t mx, my, r, a;
    // With the precision of the format itself the inputs are taken over without rounding. The
    // argument list is variadic and ends at a null pointer, which needs the cast to have the right
    // type.
    mpfr_inits2(f.Precision, mx, my, r, a, static_cast<mpfr_ptr>(nullptr));
    set(mx, x);
    set(my, y);
    // The range is narrowed after the inputs are set and before the functions run, so that
    // overflow and underflow happen where the format has them.
    mpfr_set_emin(f.Emin);
    mpfr_set_emax(f.Emax);
    int inexact = mpfr_hypot(r, mx, my, rnd);
    inexact = mpfr_check_range(r, inexact, rnd);
    // The ternary value tells on which side of the exact result the first rounding fell. Without
    // it a subnormal could be rounded twice: 3.5 - 2^-30 steps becomes 3.5 at 24 bits and then 4,
    // although 3 is nearest.
    mpfr_subnormalize(r, inexact, rnd);
    // As in the C function, Y comes before X.
    inexact = mpfr_atan2(a, my, mx, rnd);
    inexact = mpfr_check_range(a, inexact, rnd);
    mpfr_subnormalize(a, inexact, rnd);
    mpfr_set_emin(savedMin);
    mpfr_set_emax(savedMax);
    // The results already have the format's precision and range, so reading them out does not
    // round again.
    radius = get(r);
    angle = get(a);
    mpfr_clears(mx, my, r, a, static_cast<mpfr_ptr>(nullptr));
}

template <TPrecision P>
using TFieldOf = typename TPrecisionTraits<P>::TField;

// Random magnitudes: a uniformly drawn exponent field (log-uniform over the
// finite range, subnormals in the lowest one) and random significand bits.
template <TPrecision P>
TFieldOf<P> RandomValue(std::mt19937_64& rng, int exponentField, bool negative)
{
    if constexpr (P == TPrecision::Extended) {
        uint64_t significand = rng();
        // The explicit integer bit must agree with the exponent field: clear for field 0, set for
        // the others. A nonzero field with a clear bit is an encoding the x87 rejects as an
        // invalid operand.
        significand = exponentField == 0 ? significand & ExtendedFractionMask : significand | ExtendedIntegerBit;
        return ExtendedFromBits(static_cast<unsigned>(exponentField) | (negative ? ExtendedSignBit : 0u), significand);
    } else if constexpr (P == TPrecision::Double) {
        // Field 0 gives a subnormal, or zero if the drawn fraction is zero; the caller keeps the
        // field at or below MaxExponentField, so infinities and NaNs do not arise.
        const uint64_t bits = (negative ? DoubleSignBit : 0) |
                              (static_cast<uint64_t>(exponentField) << DoubleFractionBits) | (rng() & DoubleFractionMask);
        double v;
        std::memcpy(&v, &bits, 8);
        return v;
    } else {
        const uint32_t bits = (negative ? SingleSignBit : 0) |
                              (static_cast<uint32_t>(exponentField) << SingleFractionBits) |
                              (static_cast<uint32_t>(rng()) & SingleFractionMask);
        float v;
        std::memcpy(&v, &bits, 4);
        return v;
    }
}

template <TPrecision P>
constexpr int MaxExponentField()
{
    // The all-ones field is that of infinities and NaNs.
    if constexpr (P == TPrecision::Extended) return static_cast<int>(ExtendedExponentMask) - 1;
    else if constexpr (P == TPrecision::Double) return DoubleExponentMask - 1;
    else return SingleExponentMask - 1;
}

template <TPrecision P>
std::vector<unsigned char> RecordBytes(TFieldOf<P> x, TFieldOf<P> y)
{
    typename TPrecisionTraits<P>::TRect rect{};
    // Clears the padding as well, which brace initialisation need not do, so that equal inputs
    // give equal record bytes.
    std::memset(&rect, 0, sizeof rect);
    rect.X = x;
    rect.Y = y;
    std::vector<unsigned char> bytes(sizeof rect);
    std::memcpy(bytes.data(), &rect, sizeof rect);
    return bytes;
}

// The fixed hard cases: zeros of both signs, axis points, X = Y, the
// overflow and underflow edges of both formulas, subnormals, infinities.
template <TPrecision P>
std::vector<std::pair<TFieldOf<P>, TFieldOf<P>>> HardCases()
{
    using T = TFieldOf<P>;
    using L = std::numeric_limits<T>;
    // These limits are those of the format P, while the two square roots below are always taken of
    // long double limits.
    const T inf = L::infinity(), max = L::max(), min = L::min(), tiny = L::denorm_min();
    // The largest input whose square is finite in the registers, and the
    // smallest whose square is normal there (the x87 range).
    const long double extSqrtMax = X87Sqrt(std::numeric_limits<long double>::max());
    const long double extSqrtMin = X87Sqrt(std::numeric_limits<long double>::min());
    // Negative zeros are written as float literals because an integer -0 is plain zero and would
    // lose the sign.
    std::vector<std::pair<T, T>> cases = {
        {0, 0}, {-0.0f, 0}, {0, -0.0f}, {-0.0f, -0.0f},
        {1, 0}, {0, 1}, {-1, 0}, {0, -1}, {max, 0}, {0, max}, {tiny, 0}, {0, -tiny},
        {1, 1}, {-1, -1}, {max, max}, {min, min}, {tiny, tiny}, {3, 4}, {0.5, 0.5},
        {max / 2, max / 2}, {max, 1}, {tiny, 1}, {min, tiny}, {min / 4, min / 4},
        {inf, 1}, {1, inf}, {-inf, 1}, {-inf, -inf}, {inf, inf}, {inf, 0},
    };
    if constexpr (P == TPrecision::Extended) {
        // Under round to nearest, below is 2^8192 * (1 - 2^-64) and above is 2^8192, whose square
        // 2^16384 is out of range. The pair (below, below) overflows in the sum instead, though
        // its modulus is finite.
        const T above = std::nextafter(extSqrtMax, inf), below = extSqrtMax;
        cases.insert(cases.end(), {{below, 0}, {above, 0}, {below, below}, {above, above},
                                   {extSqrtMin, extSqrtMin}, {extSqrtMin / 2, extSqrtMin / 2}});
    } else {
        // The modulus crosses the largest finite value at max / sqrt(2).
        const T edge = static_cast<T>(max / static_cast<T>(1.4142135623730951));
        // The edge value and its two neighbours put the modulus close to the largest finite value,
        // from both sides, where a small error decides between a finite result and infinity.
        cases.insert(cases.end(), {{edge, edge}, {std::nextafter(edge, inf), std::nextafter(edge, inf)},
                                   {std::nextafter(edge, T(0)), std::nextafter(edge, T(0))}});
    }
    return cases;
}

template <TPrecision P>
std::vector<std::vector<unsigned char>> Inputs(int points, uint64_t seed)
{
    // The generator is local, so a repeated call with the same points and seed gives the same
    // list.
    std::mt19937_64 rng(seed);
    std::vector<std::vector<unsigned char>> inputs;
    // At most 36 hard cases follow the random points, so the 64 spare places avoid a reallocation.
    inputs.reserve(static_cast<std::size_t>(points) + 64);
    std::uniform_int_distribution<int> exponent(0, MaxExponentField<P>());
    std::uniform_int_distribution<int> nearby(-4, 4);
    // The hard cases compute with infinities and subnormals, which could trap if the caller has
    // exceptions unmasked.
    TScopedX87Masked masked;
    for (int i = 0; i < points; ++i) {
        const int ex = exponent(rng);
        // Half the points have magnitudes of their own, half lie within a few
        // binades of each other, where both coordinates count.
        const int ey = (i % 2) ? exponent(rng) : std::clamp(ex + nearby(rng), 0, MaxExponentField<P>());
        const bool sx = rng() & 1, sy = rng() & 1;
        inputs.push_back(RecordBytes<P>(RandomValue<P>(rng, ex, sx), RandomValue<P>(rng, ey, sy)));
    }
    // The hard cases come on top of the requested points, so the list is longer than points and is
    // not empty even when points is 0.
    for (const auto& [x, y] : HardCases<P>())
        inputs.push_back(RecordBytes<P>(x, y));
    return inputs;
}

// The distances are whole numbers, so Within1Ulp counts results exactly one step off. A zero of
// the wrong sign has distance 0 and counts as correctly rounded.
void Account(TFieldAccuracy& f, double ulps, const std::string& xBits, const std::string& yBits)
{
    if (ulps == 0) ++f.CorrectlyRounded;
    else if (ulps <= 1) ++f.Within1Ulp;
    else ++f.Worse;
    // When just one of the two values is NaN, NotANumberDistance enters the sum and the maximum
    // like any other distance.
    f.SumUlp += ulps;
    // The first point stands as the worst until a larger error comes.
    if (ulps > f.MaxUlp || f.WorstXBits.empty()) {
        f.MaxUlp = ulps;
        f.WorstXBits = xBits;
        f.WorstYBits = yBits;
    }
}

template <TPrecision P>
using TCallableOf = std::function<void(const typename TPrecisionTraits<P>::TRect&, typename TPrecisionTraits<P>::TPolar&)>;

template <TPrecision P>
struct TReferenceOf {
    TFieldOf<P> Radius, Angle;
};

template <TPrecision P>
std::vector<TReferenceOf<P>> References(const std::vector<std::vector<unsigned char>>& inputs)
{
    // The rounding is read before the kernel runs, so a kernel that changes it is still judged by
    // the direction in force at the start.
    const unsigned rc = (ReadX87ControlWord() >> X87RoundingShift) & 3u;
    std::vector<TReferenceOf<P>> references(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        typename TPrecisionTraits<P>::TRect rect;
        std::memcpy(&rect, inputs[i].data(), sizeof rect);
        ReferencePolar(rect.X, rect.Y, rc, references[i].Radius, references[i].Angle);
    }
    return references;
}

// One function against the references: traps it raises are counted by kind
// and leave the point out of the ulp figures.
template <TPrecision P>
TKernelAccuracy MeasureOne(const std::string& name, const TCallableOf<P>& function,
                           const std::vector<std::vector<unsigned char>>& inputs,
                           const std::vector<TReferenceOf<P>>& references)
{
    using T = TPrecisionTraits<P>;
    TKernelAccuracy k;
    k.Kernel = name;
    k.Precision = P;
    // Trapped points are included here, so the three counts of a field add up to Points less the
    // traps in Raised.
    k.Points = inputs.size();
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        typename T::TRect rect;
        std::memcpy(&rect, inputs[i].data(), sizeof rect);
        typename T::TPolar out{};
        try {
            function(rect, out);
            // An unmasked x87 exception surfaces at the next waiting floating-point instruction,
            // not at the one that caused it. Forcing it inside the try block charges it to this
            // point and not to the following one.
            RaisePendingX87Exception();
        } catch (const EProcessorException& e) {
            ++k.Raised[TrapKey(e.Kind())];
            continue;
        }
        const std::string xBits = BitsText(rect.X), yBits = BitsText(rect.Y);
        Account(k.Radius, UlpDistance(out.Radius, references[i].Radius), xBits, yBits);
        Account(k.Angle, UlpDistance(out.Angle, references[i].Angle), xBits, yBits);
    }
    return k;
}

template <TPrecision P>
std::vector<TKernelAccuracy> Measure(const TCatalogue& catalogue, const std::vector<int>& items, int points,
                                     uint64_t seed)
{
    // Built once for all the items, so the kernels are compared on identical points and the costly
    // MPFR work is not repeated.
    const auto inputs = Inputs<P>(points, seed);
    const auto references = References<P>(inputs);
    std::vector<TKernelAccuracy> results;
    for (int item : items) {
        // The item is used as an index without a check here, so it must be a valid position among
        // the entries of P.
        const auto& entry = EntriesOf<P>(catalogue)[static_cast<std::size_t>(item)];
        results.push_back(MeasureOne<P>(entry.Name, entry.Function, inputs, references));
    }
    return results;
}

// A kernel runner against the references, judged call by call on its
// facts: a trap is counted by kind and the calls go on after it, under the
// state the trap leaves, as a call in this process would.
template <TPrecision P>
TKernelAccuracy MeasureSession(TKernelRunner& session, const std::string& name,
                               const std::vector<std::vector<unsigned char>>& inputs, std::optional<TCallFacts>& changed)
{
    using T = TPrecisionTraits<P>;
    const auto references = References<P>(inputs);
    TKernelAccuracy k;
    k.Kernel = name;
    k.Precision = P;
    k.Points = inputs.size();
    std::vector<TCallRow> rows(inputs.size());
    for (std::size_t from = 0; from < inputs.size();) {
        // Read again on each round, because a trap can leave another control word or MXCSR behind
        // and the remaining calls are to run under it. The references keep the rounding read at
        // the start.
        const uint16_t word = ReadX87ControlWord();
        const uint32_t mxcsr = ReadMXCSR();
        for (std::size_t i = from; i < inputs.size(); ++i) {
            // The inputs must be records of the session's precision; their bytes are copied as
            // they are, with no conversion.
            std::memcpy(rows[i].In.data(), inputs[i].data(), inputs[i].size());
            rows[i].ControlWord = word;
            rows[i].Mxcsr = mxcsr;
        }
        const TBatchEnd end = session.Visit(std::span<const TCallRow>(rows).subspan(from),
                                            [&](std::size_t j, const TCallFacts& facts) {
                                                // The runner counts from the start of the subspan,
                                                // so from is added to get back to the index of
                                                // inputs and references.
                                                const std::size_t i = from + j;
                                                // Keeps the first call that altered the
                                                // floating-point state; a value already present on
                                                // entry is not replaced. The low six bits of MXCSR
                                                // are sticky exception flags that ordinary
                                                // arithmetic sets, so they do not count as a change.
                                                if (!changed &&
                                                    (((facts.ControlWordAfter ^ facts.ControlWordBefore) & X87DefinedBits) ||
                                                     ((facts.MxcsrAfter ^ facts.MxcsrBefore) & ~uint32_t{0x3F})))
                                                    changed = facts;
                                                typename T::TRect rect;
                                                std::memcpy(&rect, inputs[i].data(), sizeof rect);
                                                const auto out = OutputOf<typename T::TPolar>(facts);
                                                const std::string xBits = BitsText(rect.X), yBits = BitsText(rect.Y);
                                                Account(k.Radius, UlpDistance(out.Radius, references[i].Radius), xBits, yBits);
                                                Account(k.Angle, UlpDistance(out.Angle, references[i].Angle), xBits, yBits);
                                                // A large error does not stop the visit, so a batch
                                                // ends early through a trap alone.
                                                return true;
                                            });
        if (!end.Trap)
            break;
        ++k.Raised[TrapKey(*end.Trap)];
        // Skips the calls already judged and the one that trapped: with from = 0 and Visited = 5,
        // call 5 trapped and the next round starts at 6. A trap on the last input ends the loop.
        from += end.Visited + 1;
    }
    return k;
}

template <TPrecision P>
TKernelAccuracy MeasureCallable(const std::string& name, const TCallableOf<P>& function, int points, uint64_t seed)
{
    const auto inputs = Inputs<P>(points, seed);
    return MeasureOne<P>(name, function, inputs, References<P>(inputs));
}
} // namespace

double UlpDistance(float a, float b)
{
    uint32_t ba, bb;
    std::memcpy(&ba, &a, 4);
    std::memcpy(&bb, &b, 4);
    // The shifted sign bit is 0 or 1 and becomes the negative flag. For 1.0f and the next float
    // up, the magnitudes 0x3F800000 and 0x3F800001 give a distance of 1.
    return Distance(OrderedKey(ba & SingleMagnitudeMask, ba >> SingleSignShift),
                    OrderedKey(bb & SingleMagnitudeMask, bb >> SingleSignShift), a, b);
}

double UlpDistance(double a, double b)
{
    uint64_t ba, bb;
    std::memcpy(&ba, &a, 8);
    std::memcpy(&bb, &b, 8);
    return Distance(OrderedKey(ba & DoubleMagnitudeMask, ba >> DoubleSignShift),
                    OrderedKey(bb & DoubleMagnitudeMask, bb >> DoubleSignShift), a, b);
}

double UlpDistance(long double a, long double b)
{
    // Key: exponent field above the 63 fraction bits; the explicit integer
    // bit drops out, so the largest subnormal and the smallest normal are
    // neighbours.
    auto key = [](long double v) {
        // The little-endian x87 layout has the significand in the first eight bytes and the sign
        // with the exponent in the next two; the padding after them is not read.
        uint64_t significand;
        uint16_t se;
        std::memcpy(&significand, &v, 8);
        std::memcpy(&se, reinterpret_cast<const unsigned char*>(&v) + 8, 2);
        // The largest subnormal has key 2^63 - 1 and the smallest normal, with field 1 and
        // fraction 0, has 2^63, so their distance is 1.
        const TKey magnitude =
            (static_cast<TKey>(se & ExtendedExponentMask) << ExtendedFractionBits) | (significand & ExtendedFractionMask);
        return (se & ExtendedSignBit) ? -magnitude : magnitude;
    };
    return Distance(key(a), key(b), a, b);
}

void ReferencePolar(float x, float y, unsigned rc, float& radius, float& angle)
{
    // The rounding argument rc applies to the hypot and atan2 results. The conversions in and out
    // name round to nearest but have nothing to round, as the MPFR precision equals that of the
    // type; the Double and Extended overloads work alike.
    Reference(SingleFormat, x, y, rc, radius, angle, [](mpfr_ptr m, float v) { mpfr_set_flt(m, v, MPFR_RNDN); },
              [](mpfr_srcptr m) { return mpfr_get_flt(m, MPFR_RNDN); });
}

void ReferencePolar(double x, double y, unsigned rc, double& radius, double& angle)
{
    Reference(DoubleFormat, x, y, rc, radius, angle, [](mpfr_ptr m, double v) { mpfr_set_d(m, v, MPFR_RNDN); },
              [](mpfr_srcptr m) { return mpfr_get_d(m, MPFR_RNDN); });
}

void ReferencePolar(long double x, long double y, unsigned rc, long double& radius, long double& angle)
{
    Reference(ExtendedFormat, x, y, rc, radius, angle, [](mpfr_ptr m, long double v) { mpfr_set_ld(m, v, MPFR_RNDN); },
              [](mpfr_srcptr m) { return mpfr_get_ld(m, MPFR_RNDN); });
}

// The list made here can be passed to MeasureRunnerAccuracyOn, provided the precision matches that
// of the session.
std::vector<std::vector<unsigned char>> AccuracyInputs(TPrecision precision, int points, uint64_t seed)
{
    return DispatchPrecision(precision, [=]<TPrecision P>(TPrecisionTag<P>) { return Inputs<P>(points, seed); });
}

std::vector<TKernelAccuracy> MeasureAccuracy(const TCatalogue& catalogue, TPrecision precision,
                                             const std::vector<int>& items, int points, uint64_t seed)
{
    return DispatchPrecision(precision,
                             [&]<TPrecision P>(TPrecisionTag<P>) { return Measure<P>(catalogue, items, points, seed); });
}

// Generates its inputs from the seed, so two runners of the same precision given the same points
// and seed are measured on the same records.
TKernelAccuracy MeasureRunnerAccuracy(TKernelRunner& session, const std::string& name, int points, uint64_t seed,
                                       std::optional<TCallFacts>& changed)
{
    return DispatchPrecision(session.Precision(), [&]<TPrecision P>(TPrecisionTag<P>) {
        return MeasureSession<P>(session, name, Inputs<P>(points, seed), changed);
    });
}

// Takes prepared records, so one list can serve several runners without being generated again; the
// references are still computed anew on each call.
TKernelAccuracy MeasureRunnerAccuracyOn(TKernelRunner& session, const std::string& name,
                                        const std::vector<std::vector<unsigned char>>& inputs,
                                        std::optional<TCallFacts>& changed)
{
    return DispatchPrecision(session.Precision(), [&]<TPrecision P>(TPrecisionTag<P>) {
        return MeasureSession<P>(session, name, inputs, changed);
    });
}

// The function runs directly in this process, and a trap is counted when it arrives as an
// EProcessorException; other exceptions pass through to the caller.
TKernelAccuracy MeasureCallableAccuracy(const std::string& name, const TExtendedPolarCallable& function, int points,
                                        uint64_t seed)
{
    return MeasureCallable<TPrecision::Extended>(name, function, points, seed);
}

TKernelAccuracy MeasureCallableAccuracy(const std::string& name, const TDoublePolarCallable& function, int points,
                                        uint64_t seed)
{
    return MeasureCallable<TPrecision::Double>(name, function, points, seed);
}

TKernelAccuracy MeasureCallableAccuracy(const std::string& name, const TSinglePolarCallable& function, int points,
                                        uint64_t seed)
{
    return MeasureCallable<TPrecision::Single>(name, function, points, seed);
}

} // namespace r2p
