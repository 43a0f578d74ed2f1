/*
 * Measures the current kernel of a precision against known values and against a reference kernel.
 * Single points go through Call, while the sweeps hand a TSweep to DriveCalls, which draws points
 * from it and has a lambda judge the outcomes. Requests carry the x87 control word and MXCSR read
 * just before them, so the floating-point state of the process is an input to these tests. A
 * mismatch goes through Failed, which leaves a note for the caller to collect and supplies the
 * false result.
 */
#include "validation/AccuracyChecks.h"

#include "kernels/Kernels.h"
#include "kernels/PrecisionTraits.h"
#include "kernels/NumberText.h"
#include "kernels/X87Primitives.h"
#include "platform/FloatEnvironment.h"
#include "validation/CallDriver.h"
#include "validation/ValidationFailure.h"

#include <string>

namespace r2p {

// For scale, the spacing of values just above 1 is about 1.1E-19 in Extended, 2.2E-16 in Double
// and 1.2E-7 in Single. The tolerances are therefore about nine, four and a half, and under one
// such step.
const long double ToleranceExtended = 1E-18L;
const double ToleranceDouble = 1E-15;
const float ToleranceSingle = 1E-7f;
const double CoarseToleranceDouble = 0.1;

namespace {
// The Extended values nearest to pi/2, pi and pi/4.
const long double HalfPi = ExtendedFromBits(0x3FFF, 0xC90FDAA22168C235ull);
// The three constants share one mantissa; each step of the exponent doubles the value, from 0x3FFE
// for pi/4 to 0x4000 for pi.
const long double Pi = ExtendedFromBits(0x4000, 0xC90FDAA22168C235ull);
const long double QuarterPi = ExtendedFromBits(0x3FFE, 0xC90FDAA22168C235ull);

// Every difference, quotient and absolute value below is formed by the x87
// unit in Extended under the control word in force.
inline long double AbsDifference(long double a, long double b) { return X87Abs(a - b); }

// One call of the precision's kernel runner, as a call in this process.
template <TPrecision P>
typename TPrecisionTraits<P>::TPolar Call(const typename TPrecisionTraits<P>::TRect& in)
{
    const TCallFacts facts =
        CallAsHere(CurrentKernelRunner(P), CallRowOf(in, ReadX87ControlWord(), ReadMXCSR()));
    return OutputOf<typename TPrecisionTraits<P>::TPolar>(facts);
}

// Notes what failed (texts formatted under the library's control word, not
// the user's rounding) and returns false.
template <TPrecision P>
bool Failed(const typename TPrecisionTraits<P>::TRect& in, long double radius, long double angle,
            const typename TPrecisionTraits<P>::TPolar& got, const std::string& tolerance)
{
    TScopedX87Masked masked;
    // The first field, the test's name, stays empty because these functions do not know it;
    // RunValidationBattery fills it in.
    NoteValidationFailure({{},
                           "X = " + ShortestText(in.X) + ", Y = " + ShortestText(in.Y),
                           "Radius " + ShortestText(radius) + ", Angle " + ShortestText(angle),
                           "Radius " + ShortestText(got.Radius) + ", Angle " + ShortestText(got.Angle),
                           tolerance});
    return false;
}

std::string ToleranceText(const char* kind, long double tolerance)
{
    // The scope has to open before the cast, since narrowing 1E-18 to double is itself an inexact
    // x87 operation.
    TScopedX87Masked masked;
    return std::string(kind) + " " + ShortestText(static_cast<double>(tolerance));
}

template <TPrecision P>
bool SpecialValues()
{
    using T = TPrecisionTraits<P>;
    const long double tolerance = ToleranceOf<P>();
    constexpr bool extended = P == TPrecision::Extended;
    typename T::TPolar out;
    {
        const typename T::TRect in{1, 0};
        out = Call<P>(in);
        // Written as a negated equality so that a NaN, which equals nothing, counts as a failure.
        // An angle of negative zero passes, as it compares equal to 0.
        if (!(static_cast<long double>(out.Radius) == 1 && static_cast<long double>(out.Angle) == 0))
            return Failed<P>(in, 1, 0, out, "exact");
    }
    struct TAxisPoint { typename T::TField X, Y; long double Angle; };
    for (const TAxisPoint& point : {TAxisPoint{0, 1, HalfPi}, TAxisPoint{-1, 0, Pi}}) {
        const long double expected = point.Angle;
        const typename T::TRect in{point.X, point.Y};
        out = Call<P>(in);
        const std::string angleTolerance = extended ? "exact" : "Radius exact, Angle " + ToleranceText("absolute", tolerance);
        if (!(static_cast<long double>(out.Radius) == 1))
            return Failed<P>(in, 1, expected, out, angleTolerance);
        // Only Extended can hold the expected constants exactly. The Single nearest to pi is off
        // by about 8.7E-8, just inside 1E-7, while its next neighbour is off by about 1.5E-7 and
        // fails.
        if (extended ? !(static_cast<long double>(out.Angle) == expected)
                     : !(AbsDifference(out.Angle, expected) < tolerance))
            return Failed<P>(in, 1, expected, out, angleTolerance);
    }
    const long double sqrt2 = X87Sqrt(2.0L);
    const typename T::TRect in{1, 1};
    out = Call<P>(in);
    // A NaN makes these comparisons false and so falls through to the failure below.
    if (AbsDifference(out.Radius, sqrt2) <= tolerance && AbsDifference(out.Angle, QuarterPi) <= tolerance)
        return true;
    return Failed<P>(in, sqrt2, QuarterPi, out, ToleranceText("absolute", tolerance));
}

template <TPrecision P>
bool SmallArguments()
{
    using T = TPrecisionTraits<P>;
    const long double tolerance = ToleranceOf<P>();
    const long double sqrtHalf = X87Sqrt(0.5L);
    // 0.5 is exact in all three formats, so the input adds no error of its own: the radius is the
    // root of 0.25 + 0.25, and the angle is pi/4.
    const typename T::TRect in{0.5, 0.5};
    const typename T::TPolar out = Call<P>(in);
    if (AbsDifference(out.Radius, sqrtHalf) <= tolerance && AbsDifference(out.Angle, QuarterPi) <= tolerance)
        return true;
    return Failed<P>(in, sqrtHalf, QuarterPi, out, ToleranceText("absolute", tolerance));
}

// The sweep: Y outer, X inner, from start while below end, each coordinate
// multiplied by the factor and stored back in the test's precision. The
// inputs and the reference's outputs are made under the control word in
// force, point by point, as the kernel's calls judge them.
template <TPrecision P>
struct TSweepPoint {
    TCallRow Row;
    typename TPrecisionTraits<P>::TRect In;
    typename TPrecisionTraits<P>::TPolar Expected;
};

template <TPrecision P>
struct TSweep {
    using T = TPrecisionTraits<P>;
    using TField = typename T::TField;
    TField Start, End, Factor;
    typename T::TFunction Reference;
    // Must stay declared after Start, because members are initialized in declaration order and
    // both coordinates begin there.
    typename T::TRect In{Start, Start};
    bool Started = false, Ended = false;

    // Steps to the next point only when asked for it, so that the step is
    // made under the state the previous call left.
    bool Next(TSweepPoint<P>& point)
    {
        // The first request yields the start point without a step, or nothing when start is not
        // below end.
        if (!Started) {
            Started = true;
            Ended = !(In.Y < End);
        } else if (!Ended) {
            // The product is formed in Extended and rounded once on storing. With start 1, end 3
            // and factor 2, X takes 1 and 2, then 4 is out of range, so X returns to 1 and Y
            // becomes 2; the sweep ends when Y reaches 4, after four points.
            In.X = static_cast<TField>(static_cast<long double>(In.X) * Factor);
            if (!(In.X < End)) {
                In.X = Start;
                In.Y = static_cast<TField>(static_cast<long double>(In.Y) * Factor);
                Ended = !(In.Y < End);
            }
        }
        if (Ended)
            return false;
        point.In = In;
        Reference(In, point.Expected);
        // Read after the reference has run, so the row carries the state that call left.
        point.Row = CallRowOf(In, ReadX87ControlWord(), ReadMXCSR());
        return true;
    }
};

template <TPrecision P>
bool RangeSweep(typename TPrecisionTraits<P>::TField start, typename TPrecisionTraits<P>::TField end,
                typename TPrecisionTraits<P>::TField factor, long double tolerance,
                typename TPrecisionTraits<P>::TFunction reference)
{
    using TPolar = typename TPrecisionTraits<P>::TPolar;
    return DriveCalls<TSweepPoint<P>>(
        CurrentKernelRunner(P), TSweep<P>{start, end, factor, reference},
        [tolerance](const TSweepPoint<P>& point, const TCallFacts& facts) {
            const TPolar tested = OutputOf<TPolar>(facts);
            const long double r = point.Expected.Radius, a = point.Expected.Angle;
            // A relative error needs a divisor other than zero, so points with a zero expectation
            // are passed over. Otherwise an expected radius of 1000 with tolerance 1E-15 allows a
            // difference of 1E-12.
            if (!(r == 0 || a == 0)) {
                if (X87Abs((r - tested.Radius) / r) > tolerance || X87Abs((a - tested.Angle) / a) > tolerance)
                    return Failed<P>(point.In, r, a, tested, ToleranceText("relative", tolerance));
            }
            return true;
        });
}

// Naming the function type picks the overload, as RegtToPolMQSPas1 serves both Double and Single.
template <class TFunction>
constexpr TFunction Reference(TFunction f) { return f; }
} // namespace

bool TestSpecialValuesExtended() { return SpecialValues<TPrecision::Extended>(); }
bool TestSpecialValuesDouble() { return SpecialValues<TPrecision::Double>(); }
bool TestSpecialValuesSingle() { return SpecialValues<TPrecision::Single>(); }

bool TestRangeExtended()
{
    return RangeSweep<TPrecision::Extended>(1E-2000L, 1E+2000L, 800.0L, ToleranceExtended,
                                            Reference<TRectToPolExtendedFunction>(RectToPol_WEV_PAS));
}

bool TestCoarseRangeDouble()
{
    return RangeSweep<TPrecision::Double>(1E-5, 1E+5, 1.1, CoarseToleranceDouble,
                                          Reference<TRectToPolDoubleFunction>(RegtToPolMQSPas1));
}

bool TestRangeDouble()
{
    // About 4832 values per coordinate, so some 23 million points, against roughly 58 thousand in
    // the coarse sweep.
    return RangeSweep<TPrecision::Double>(1E-100, 1E+100, 1.1, ToleranceDouble,
                                          Reference<TRectToPolDoubleFunction>(RegtToPolMQSPas1));
}

bool TestRangeSingle()
{
    // The bounds keep intermediate results within Single: the largest square is near 1E36, and the
    // smallest angle is near 1E-18 / 1E18 = 1E-36.
    return RangeSweep<TPrecision::Single>(1E-18f, 1E+18f, 1.03f, ToleranceSingle,
                                          Reference<TRectToPolSingleFunction>(RegtToPolMQSPas1));
}

bool TestSmallArgumentsExtended() { return SmallArguments<TPrecision::Extended>(); }
bool TestSmallArgumentsDouble() { return SmallArguments<TPrecision::Double>(); }
bool TestSmallArgumentsSingle() { return SmallArguments<TPrecision::Single>(); }

} // namespace r2p
