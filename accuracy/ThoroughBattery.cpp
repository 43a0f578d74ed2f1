/*
 * Judges a kernel by sending lists of chosen and random points through its runner and checking the
 * outputs as they come back. For each property a point list is built, turned into call rows under
 * one captured control word and MXCSR, and visited by Judge, which checks against the reference
 * or, for symmetry, against earlier outputs of the same batch. The first broken check or trap ends
 * a property but not the battery. The two random lists draw from one generator, so the order of
 * the properties decides which points a seed gives.
 */
#include "accuracy/ThoroughBattery.h"

#include "accuracy/UlpAccuracy.h"
#include "kernels/NumberText.h"
#include "kernels/PrecisionTraits.h"
#include "platform/FloatEnvironment.h"
#include "platform/FpuTraps.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <random>

namespace r2p {

namespace {

// The relative tolerance of each precision, as the defined battery's sweeps
// have it.
template <TPrecision P>
long double Tolerance()
{
    // Relative to the spacing just above 1, this is about nine steps in Extended and four and a
    // half in Double. In Single it is less than one step there, 1E-7 against about 1.19E-7, so
    // Within needs its one-step allowance.
    if constexpr (P == TPrecision::Extended) return 1E-18L;
    else if constexpr (P == TPrecision::Double) return 1E-15L;
    else return 1E-7L;
}

// What a property asks of a call's output.
enum class TCheck {
    WithinTolerance,  // each field within the tolerance of the reference (or one step of it)
    Exact,            // each field equal to the reference, bit for bit (any NaN for a NaN)
    Symmetric,        // the group of four (X, Y), (-X, Y), (X, -Y), (Y, X): see Symmetry
};

template <TPrecision P>
struct TPoint {
    typename TPrecisionTraits<P>::TField X, Y;
};

template <TPrecision P>
std::string ValueText(typename TPrecisionTraits<P>::TField value)
{
    return BitsText(value) + " (" + ShortestText(value) + ")";
}

template <TPrecision P>
std::string PointText(const TPoint<P>& p)
{
    return "X = " + ValueText<P>(p.X) + ", Y = " + ValueText<P>(p.Y);
}

// Stricter than ==, since +0 and -0 differ here, and looser for NaN, whose sign and payload do not
// count.
template <class T>
bool SameBits(T a, T b)
{
    if (std::isnan(a) && std::isnan(b))
        return true;
    // An x87 long double has ten value bytes; the rest of its storage is padding with no defined
    // content, which must stay out of the comparison.
    constexpr std::size_t bytes = std::is_same_v<T, long double> ? 10 : sizeof(T);
    return std::memcmp(&a, &b, bytes) == 0;
}

// Zeros of either sign pass as equal here. Against a reference of zero the relative tolerance is
// zero too, so a nonzero result passes only if it is the smallest subnormal.
template <TPrecision P>
bool Within(typename TPrecisionTraits<P>::TField out, typename TPrecisionTraits<P>::TField ref)
{
    if (std::isnan(ref) || std::isnan(out))
        return std::isnan(ref) && std::isnan(out);
    // Infinities are settled before the step count, because the largest finite value lies one step
    // below infinity and would otherwise pass for it.
    if (std::isinf(ref) || std::isinf(out))
        return out == ref;
    if (out == ref)
        return true;
    // One step is allowed where the tolerance is finer than the format's
    // spacing (subnormal results, and Single's tolerance near powers of two).
    if (UlpDistance(out, ref) <= 1)
        return true;
    const long double o = out, r = ref;
    // Long double holds Single and Double values exactly, so in those formats the difference is
    // not blurred by a conversion.
    return std::fabs(o - r) <= Tolerance<P>() * std::fabs(r);
}

// Bits 10 and 11 of the x87 control word select the rounding direction.
unsigned RoundingControlOf(uint16_t word) { return (word >> 10) & 3u; }

template <TPrecision P>
class TBatteryRun {
public:
    using T = TPrecisionTraits<P>;
    using TField = typename T::TField;
    using TLimits = std::numeric_limits<TField>;

    // The control word and MXCSR are read once here, so all the properties run under the state the
    // battery started with, whatever a kernel call or a trap leaves behind.
    TBatteryRun(TKernelRunner& session, uint64_t seed, int sweepPoints)
        : session_(session), random_(seed), sweepPoints_(sweepPoints), word_(ReadX87ControlWord()),
          mxcsr_(ReadMXCSR())
    {
    }

    std::vector<TThoroughProperty> Run()
    {
        std::vector<TThoroughProperty> properties;
        properties.push_back(Judge(ThoroughProperties[0], Quadrants(), TCheck::WithinTolerance));
        properties.push_back(Judge(ThoroughProperties[1], CloseToDiagonal(), TCheck::WithinTolerance));
        properties.push_back(Judge(ThoroughProperties[2], SpecialValues(), TCheck::Exact));
        properties.push_back(Judge(ThoroughProperties[3], Subnormals(), TCheck::WithinTolerance));
        properties.push_back(Judge(ThoroughProperties[4], Squares(), TCheck::WithinTolerance));
        // Under a directed rounding Angle(X, -Y) need not be -Angle(X, Y): rounding up moves a
        // positive angle away from zero and a negative one towards it. In that case SymmetryGroups
        // draws nothing, so the sweep below gets other points for the same seed.
        if (RoundingControlOf(word_) == RcNearest) {
            properties.push_back(Judge(ThoroughProperties[5], SymmetryGroups(), TCheck::Symmetric));
        } else {
            TThoroughProperty p;
            p.Property = ThoroughProperties[5];
            // Held keeps its default of true, so a property that is not judged does not make
            // AllHeld false.
            p.NotApplicable = true;
            p.Detail = "not judged: the rounding in force is not round to nearest";
            properties.push_back(p);
        }
        properties.push_back(Judge(ThoroughProperties[6], Sweep(), TCheck::WithinTolerance));
        return properties;
    }

private:
    // Both signs of each coordinate of the point.
    static void AddSigned(std::vector<TPoint<P>>& points, TField x, TField y)
    {
        // copysign replaces the sign of the arguments, so their own signs do not matter and a zero
        // yields both +0 and -0. The order is (+, +), (+, -), (-, +), (-, -).
        for (TField sx : {TField(1), TField(-1)})
            for (TField sy : {TField(1), TField(-1)})
                points.push_back({std::copysign(x, sx), std::copysign(y, sy)});
    }

    std::vector<TPoint<P>> Quadrants() const
    {
        const TField magnitudes[] = {TField(1), TField(0.75L), TField(3), TField(1000), TField(0.001L)};
        std::vector<TPoint<P>> points;
        for (TField a : magnitudes)
            for (TField b : magnitudes)
                AddSigned(points, a, b);
        // The axes, with both signs of zero.
        for (TField a : magnitudes) {
            AddSigned(points, a, TField(0));
            AddSigned(points, TField(0), a);
        }
        return points;
    }

    std::vector<TPoint<P>> CloseToDiagonal() const
    {
        std::vector<TPoint<P>> points;
        for (TField a : {TField(1), TField(3), TField(0.1L), TField(1e10L)}) {
            // Starts two representable values below a and walks up to two above it, passing
            // through X = Y. That makes five X values for each a, with four sign combinations
            // each.
            TField x = a;
            for (int k = 0; k < 2; ++k)
                x = std::nextafter(x, TField(0));
            for (int k = -2; k <= 2; ++k, x = std::nextafter(x, TLimits::infinity()))
                AddSigned(points, x, a);
        }
        return points;
    }

    std::vector<TPoint<P>> SpecialValues() const
    {
        const TField inf = TLimits::infinity(), nan = TLimits::quiet_NaN(), zero = 0, one = 1;
        std::vector<TPoint<P>> points;
        AddSigned(points, zero, zero);
        AddSigned(points, zero, one);
        AddSigned(points, one, zero);
        AddSigned(points, inf, one);
        AddSigned(points, one, inf);
        AddSigned(points, inf, inf);
        // These points skip AddSigned because the sign of a NaN carries no meaning for the check;
        // the infinities paired with a NaN are listed in both signs by hand.
        for (const TPoint<P>& p : {TPoint<P>{nan, one}, TPoint<P>{one, nan}, TPoint<P>{nan, nan}, TPoint<P>{inf, nan},
                                   TPoint<P>{-inf, nan}, TPoint<P>{nan, inf}, TPoint<P>{nan, -inf}})
            points.push_back(p);
        return points;
    }

    std::vector<TPoint<P>> Subnormals() const
    {
        // The difference of the least normal and the least subnormal is exact, as both are
        // multiples of the least subnormal.
        const TField least = TLimits::denorm_min(), normal = TLimits::min();
        const TField largest = normal - least;  // the largest subnormal
        std::vector<TPoint<P>> points;
        AddSigned(points, least, least);
        AddSigned(points, largest, largest);
        AddSigned(points, normal, least);
        AddSigned(points, largest, TField(0));
        // Results that are subnormal: the Angle of a tiny Y over X = 1, and a
        // Radius of two subnormal inputs.
        AddSigned(points, TField(1), least);
        // A quarter of the largest subnormal is not a whole number of subnormal steps, so this
        // Angle has to be rounded at the reduced precision of that range.
        AddSigned(points, TField(4), largest);
        AddSigned(points, least, TField(1));
        return points;
    }

    std::vector<TPoint<P>> Squares() const
    {
        // Squares beyond the largest finite value, and below the least
        // normal one, of results well inside the range.
        const TField big = std::sqrt(TLimits::max()) * TField(4);
        // In Single, big is about 2^66 and its square about 2^132, beyond the 2^128 limit, while
        // the Radius is only about 2^66.5. With huge the Radius is still about 0.35 of the largest
        // finite value.
        const TField huge = TLimits::max() / TField(4);
        // In Single this is 2^-65, whose square 2^-130 lies below the least normal value 2^-126.
        const TField tiny = std::sqrt(TLimits::min()) / TField(4);
        std::vector<TPoint<P>> points;
        AddSigned(points, big, big);
        AddSigned(points, big, TField(1));
        AddSigned(points, huge, huge);
        AddSigned(points, tiny, tiny);
        AddSigned(points, tiny, TField(0));
        return points;
    }

    // Magnitudes log-uniform over the range whose squares stay normal and
    // finite in the format (the squares' extremes are a property of their
    // own), random signs.
    TPoint<P> RandomPoint()
    {
        // For Single the exponents run from -61 to 62. The smallest square is then 2^-122, above
        // the least normal 2^-126, and the sum of two squares stays within 2^127, below overflow.
        const int low = TLimits::min_exponent / 2 + 1, high = TLimits::max_exponent / 2 - 2;
        std::uniform_int_distribution<int> exponent(low, high);
        std::uniform_real_distribution<long double> fraction(1.0L, 2.0L);
        std::bernoulli_distribution sign(0.5);
        auto draw = [&] {
            TField v = static_cast<TField>(std::ldexp(fraction(random_), exponent(random_)));
            return sign(random_) ? -v : v;
        };
        const TField x = draw();
        return {x, draw()};
    }

    std::vector<TPoint<P>> SymmetryGroups()
    {
        std::vector<TPoint<P>> points;
        for (int i = 0; i < 200; ++i) {
            const TPoint<P> p = RandomPoint();
            // Symmetry finds a group by position, so its four points must stay next to each other
            // and in this order, which is also the order of its names array.
            for (const TPoint<P>& q : {p, TPoint<P>{-p.X, p.Y}, TPoint<P>{p.X, -p.Y}, TPoint<P>{p.Y, p.X}})
                points.push_back(q);
        }
        return points;
    }

    std::vector<TPoint<P>> Sweep()
    {
        std::vector<TPoint<P>> points;
        for (int i = 0; i < sweepPoints_; ++i)
            points.push_back(RandomPoint());
        return points;
    }

    // Each row carries the captured state, so the calls do not depend on what the registers hold
    // when the batch is sent.
    TCallRow RowOf(const TPoint<P>& p) const
    {
        typename T::TRect in{};
        in.X = p.X;
        in.Y = p.Y;
        return CallRowOf(in, word_, mxcsr_);
    }

    // The first field of an output that breaks the check, as text; empty
    // when both fields pass.
    std::string Compare(const TPoint<P>& p, const typename T::TPolar& out, TCheck check) const
    {
        TField radius, angle;
        {
            TScopedX87Masked masked;
            // The reference is rounded in the direction the kernel ran under. Without that, an
            // exact check of an angle such as pi/2 would fail in the directed modes, where
            // rounding up and rounding down give neighbouring values.
            ReferencePolar(p.X, p.Y, RoundingControlOf(word_), radius, angle);
        }
        const bool exact = check == TCheck::Exact;
        auto fails = [&](TField got, TField want) { return exact ? !SameBits(got, want) : !Within<P>(got, want); };
        auto text = [&](const char* field, TField want, TField got) {
            return std::string(field) + " expected " + ValueText<P>(want) + ", returned " + ValueText<P>(got) + " on " +
                   PointText<P>(p);
        };
        // Radius is looked at first, so when both fields are wrong the message names Radius alone.
        if (fails(out.Radius, radius))
            return text("Radius", radius, out.Radius);
        if (fails(out.Angle, angle))
            return text("Angle", angle, out.Angle);
        return {};
    }

    // Radius even in X and in Y and symmetric in the two, Angle odd in Y,
    // all exact: the group's four outputs against its first.
    std::string Symmetry(const std::vector<TPoint<P>>& points, const std::vector<typename T::TPolar>& outs,
                         std::size_t last) const
    {
        // Called with the index of a group's fourth output, so last is at least 3 and the three
        // outputs before it are already stored.
        const std::size_t first = last - 3;
        const auto& base = outs[first];
        const char* names[] = {"", "Radius(-X, Y) = Radius(X, Y)", "Radius(X, -Y) = Radius(X, Y) and Angle(X, -Y) = -Angle(X, Y)",
                               "Radius(Y, X) = Radius(X, Y)"};
        // For k = 1 and k = 3 the Angle is left out: its partner would be pi - Angle or pi/2 -
        // Angle, which involve a rounded constant and need not match bit for bit.
        for (std::size_t k = 1; k < 4; ++k) {
            const auto& o = outs[first + k];
            bool holds = SameBits(o.Radius, base.Radius);
            if (k == 2) {
                TField negated;
                {
                    TScopedX87Masked masked;
                    negated = -base.Angle;
                }
                // The sign of zero counts: when the group's first Angle is +0, the mirrored point
                // has to return -0.
                holds = holds && SameBits(o.Angle, negated);
            }
            if (!holds)
                return std::string(names[k]) + " does not hold: on " + PointText<P>(points[first]) + " Radius " +
                       ValueText<P>(base.Radius) + ", Angle " + ValueText<P>(base.Angle) + "; on " +
                       PointText<P>(points[first + k]) + " Radius " + ValueText<P>(o.Radius) + ", Angle " +
                       ValueText<P>(o.Angle);
        }
        return {};
    }

    // Rows, points and outputs share one index, which is how a visited call is matched with its
    // input. An empty list of points leaves the property held.
    TThoroughProperty Judge(const char* property, const std::vector<TPoint<P>>& points, TCheck check)
    {
        TThoroughProperty result;
        result.Property = property;
        std::vector<TCallRow> rows;
        rows.reserve(points.size());
        for (const TPoint<P>& p : points)
            rows.push_back(RowOf(p));
        // Outputs are kept for the whole batch because Symmetry looks back at the three before the
        // current one.
        std::vector<typename T::TPolar> outs(points.size());
        std::string broken;
        const TBatchEnd end = session_.Visit(rows, [&](std::size_t i, const TCallFacts& facts) {
            outs[i] = OutputOf<typename T::TPolar>(facts);
            if (check == TCheck::Symmetric)
                broken = i % 4 == 3 ? Symmetry(points, outs, i) : std::string();
            else
                broken = Compare(points[i], outs[i], check);
            // Returning false has to end the visit, since broken is assigned anew on the next call
            // and a failure already found would be lost. For a symmetry group the first three
            // calls pass without judgement.
            return broken.empty();
        });
        if (!broken.empty()) {
            result.Held = false;
            result.Detail = broken;
        } else if (end.Trap) {
            result.Held = false;
            // On a trap, Visited is the number of calls judged before it and so also the index of
            // the point that raised it.
            result.Detail = std::string("raised \"") + EProcessorException(*end.Trap).what() + "\" on " +
                            PointText<P>(points[end.Visited]);
        }
        return result;
    }

    TKernelRunner& session_;
    // Shared by SymmetryGroups and Sweep; an extra draw in the first shifts all the points of the
    // second.
    std::mt19937_64 random_;
    int sweepPoints_;
    uint16_t word_;
    uint32_t mxcsr_;
};

} // namespace

// A failure with a KnownReason still counts as a failure here, and an empty list counts as held.
bool TThoroughResult::AllHeld() const
{
    for (const TThoroughProperty& p : Properties)
        if (!p.Held)
            return false;
    return true;
}

TThoroughResult RunThoroughBattery(TKernelRunner& session, const std::string& kernel, uint64_t seed, int sweepPoints)
{
    // Held for the whole run, so that the thread's floating-point state comes back on a normal
    // return and also when a kernel fault is thrown out of the battery.
    TScopedFloatState restore;
    TThoroughResult result;
    result.Kernel = kernel;
    result.Precision = session.Precision();
    result.Properties = DispatchPrecision(session.Precision(), [&]<TPrecision P>(TPrecisionTag<P>) {
        return TBatteryRun<P>(session, seed, sweepPoints).Run();
    });
    // The reason is looked up for failed properties alone and leaves Held false; it explains a
    // result without excusing it.
    for (TThoroughProperty& p : result.Properties)
        if (!p.Held)
            p.KnownReason = KnownThoroughFailure(result.Precision, kernel, p.Property);
    return result;
}

// Kernels are recognised by their exact name and properties by their text. The indexes 2, 3 and 4
// used below must follow ThoroughProperties if its order changes.
std::string KnownThoroughFailure(TPrecision precision, const std::string& kernel, const std::string& property)
{
    // What the built-in kernels do under the programs' start-up control
    // word (0x1332: invalid operation, division by zero and overflow
    // unmasked), found by this battery: the direct formula
    // sqrt(X * X + Y * Y) of four of them, and the x87's invalid operation
    // on infinities in the other two.
    const bool direct = kernel == "RegtToPolMQSPas1" || kernel == "RegtToPolMQSIA32_1" ||
                        kernel == "RegtToPolMQSIA32_2" || kernel == "RectToPol_WEV_IA32_2";
    const bool scaled = kernel == "RectToPol_WEV_PAS" || kernel == "RectToPol_WEV_IA32";
    const std::string special = ThoroughProperties[2];
    if (direct && property == special)
        return "the direct formula gives NaN for hypot(infinity, NaN), which is +infinity";
    if (scaled && property == special)
        return "the x87 raises invalid operation on two infinite inputs (their quotient), unmasked in the start-up control word";
    // Listed for Extended alone: squares of Double values still fit Extended's exponent range, as
    // (2^1024)^2 = 2^2048 is far below 2^16384.
    if (direct && precision == TPrecision::Extended) {
        if (property == ThoroughProperties[3])
            return "the direct formula squares subnormal Extended inputs to zero";
        if (property == ThoroughProperties[4])
            return "the direct formula's squares overflow the Extended range and raise overflow, unmasked in the start-up control word";
    }
    return {};
}

} // namespace r2p
