// The ulp distance and MPFR's correctly rounded references.
#include "KernelTestSupport.h"
#include "accuracy/UlpAccuracy.h"
#include "kernels/NumberText.h"
#include "platform/FloatEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace r2p;

namespace {
// Checks a distance that counts representable values between two numbers, then a reference polar
// conversion against known bit patterns, then whole accuracy runs of built-in kernels. The
// distance cases are one template run for float, double and long double. The reference cases are
// tables of inputs, rounding mode and expected bits, compared as text so that a single wrong bit
// fails. The last test relies on a fixed seed to regenerate the inputs a run used.
template <class T>
void ExpectDistances()
{
    using L = std::numeric_limits<T>;
    // Declared before any value is computed and held to the end of the function, because the steps
    // into subnormals below can raise floating-point exceptions.
    TScopedX87Masked masked;
    // The gap below 1 is half the gap above it (2^-24 against 2^-23 for float), yet each counts as
    // one step.
    const T one = 1, next = std::nextafter(one, T(2)), prev = std::nextafter(one, T(0));
    EXPECT_EQ(UlpDistance(one, one), 0);
    EXPECT_EQ(UlpDistance(one, next), 1);
    EXPECT_EQ(UlpDistance(prev, next), 2);                 // across the binade at 1
    // The two zeros are one value here, which is why the pair below is 2 apart and not 3.
    EXPECT_EQ(UlpDistance(T(0), -T(0)), 0);
    EXPECT_EQ(UlpDistance(L::denorm_min(), -L::denorm_min()), 2); // across zero
    EXPECT_EQ(UlpDistance(T(0), L::denorm_min()), 1);
    EXPECT_EQ(UlpDistance(std::nextafter(L::min(), T(0)), L::min()), 1); // subnormal to normal
    // Infinity counts as the value after the largest finite one, so a small distance does not by
    // itself prove a finite result.
    EXPECT_EQ(UlpDistance(L::max(), L::infinity()), 1);
    EXPECT_EQ(UlpDistance(L::quiet_NaN(), L::quiet_NaN()), 0);
    EXPECT_EQ(UlpDistance(L::quiet_NaN(), one), NotANumberDistance);
    EXPECT_EQ(UlpDistance(T(2), T(4)), UlpDistance(T(1), T(2))); // every binade holds as many values
}

TEST(UlpDistance, NeighboursZeroBinadesSubnormals)
{
    ExpectDistances<float>();
    ExpectDistances<double>();
    ExpectDistances<long double>();
    // Both ends are powers of two, so the distance is the number of significand patterns in a
    // binade: 2^23 here and 2^52 for double.
    EXPECT_EQ(UlpDistance(1.0f, 2.0f), 1 << 23);
    EXPECT_EQ(UlpDistance(1.0, 2.0), 4503599627370496.0);
}

struct TReferenceCase {
    const char* What;
    unsigned Rc;
    // Held as double for all three formats; the casts in the loops below convert them. An input
    // below double's range cannot be written here.
    double X, Y;
    const char* RadiusBits;
    const char* AngleBits;
};

TEST(MpfrReference, KnownCorrectlyRoundedValues)
{
    // Double: sqrt(2) = 0x3FF6A09E667F3BCD rounds up to nearest; pi/4 =
    // 0x3FE921FB54442D18 rounds down to nearest.
    const TReferenceCase doubles[] = {
        {"3,4 nearest", RcNearest, 3, 4, "0x4014000000000000", "0x3FEDAC670561BB4F"},
        {"1,1 nearest", RcNearest, 1, 1, "0x3FF6A09E667F3BCD", "0x3FE921FB54442D18"},
        {"1,1 down", RcDown, 1, 1, "0x3FF6A09E667F3BCC", "0x3FE921FB54442D18"},
        {"1,1 up", RcUp, 1, 1, "0x3FF6A09E667F3BCD", "0x3FE921FB54442D19"},
        {"1,1 zero", RcTruncate, 1, 1, "0x3FF6A09E667F3BCC", "0x3FE921FB54442D18"},
        {"-1,0 nearest", RcNearest, -1, 0, "0x3FF0000000000000", "0x400921FB54442D18"},
        {"-1,0 up", RcUp, -1, 0, "0x3FF0000000000000", "0x400921FB54442D19"},
        {"denormal", RcNearest, 4.9406564584124654e-324, 0, "0x0000000000000001", "0x0000000000000000"},
        {"overflow nearest", RcNearest, 1.7976931348623157e308, 1.7976931348623157e308, "0x7FF0000000000000", "0x3FE921FB54442D18"},
        {"overflow zero", RcTruncate, 1.7976931348623157e308, 1.7976931348623157e308, "0x7FEFFFFFFFFFFFFF", "0x3FE921FB54442D18"},
    };
    // In the overflow rows the Radius is sqrt(2) times the largest double: nearest gives infinity,
    // truncation stops at the largest finite value. The Angle stays pi/4, as it depends only on
    // the ratio.
    for (const auto& c : doubles) {
        double r, a;
        ReferencePolar(c.X, c.Y, c.Rc, r, a);
        EXPECT_EQ(BitsText(r), c.RadiusBits) << c.What;
        EXPECT_EQ(BitsText(a), c.AngleBits) << c.What;
    }
    // Single: sqrt(2) = 0x3FB504F3 rounds down to nearest; pi/4 = 0x3F490FDB up.
    const TReferenceCase singles[] = {
        {"1,1 nearest", RcNearest, 1, 1, "0x3FB504F3", "0x3F490FDB"},
        {"1,1 down", RcDown, 1, 1, "0x3FB504F3", "0x3F490FDA"},
        {"1,1 up", RcUp, 1, 1, "0x3FB504F4", "0x3F490FDB"},
        {"denormal", RcNearest, 1.401298464324817e-45, 0, "0x00000001", "0x00000000"},
    };
    for (const auto& c : singles) {
        float r, a;
        ReferencePolar(static_cast<float>(c.X), static_cast<float>(c.Y), c.Rc, r, a);
        EXPECT_EQ(BitsText(r), c.RadiusBits) << c.What;
        EXPECT_EQ(BitsText(a), c.AngleBits) << c.What;
    }
    // Extended: sqrt(2) = 0xB504F333F9DE6484 rounds down, pi/4 =
    // 0xC90FDAA22168C235 rounds up to nearest.
    const TReferenceCase extendeds[] = {
        {"1,1 nearest", RcNearest, 1, 1, "0x3FFFB504F333F9DE6484", "0x3FFEC90FDAA22168C235"},
        {"1,1 down", RcDown, 1, 1, "0x3FFFB504F333F9DE6484", "0x3FFEC90FDAA22168C234"},
        {"1,1 up", RcUp, 1, 1, "0x3FFFB504F333F9DE6485", "0x3FFEC90FDAA22168C235"},
        {"0,1 zero", RcTruncate, 0, 1, "0x3FFF8000000000000000", "0x3FFFC90FDAA22168C234"},
    };
    for (const auto& c : extendeds) {
        long double r, a;
        // Widening from double is exact, so the only rounding tested is the reference's own. In
        // the last row pi/2 has pi/4's significand with the exponent one higher, and truncation
        // ends it in 234.
        ReferencePolar(static_cast<long double>(c.X), static_cast<long double>(c.Y), c.Rc, r, a);
        EXPECT_EQ(BitsText(r), c.RadiusBits) << c.What;
        EXPECT_EQ(BitsText(a), c.AngleBits) << c.What;
    }
    long double tiny, r, a;
    // The least extended subnormal, 2^-16445, is far below double's least, 2^-1074, so it comes
    // from bits. A failed parse must end the test before the value is used.
    ASSERT_TRUE(ParseBits("0x00000000000000000001", tiny));
    ReferencePolar(tiny, tiny, RcNearest, r, a);
    EXPECT_EQ(BitsText(r), "0x00000000000000000001"); // sqrt(2) x the smallest subnormal rounds to it
}

TEST(AccuracyRun, ScaledExtendedKernelsStayWithinTwoUlpsWhereDirectOnesOverflow)
{
    const auto results = MeasureAccuracy(BuiltIns(), TPrecision::Extended, {0, 3}, 2000, 7);
    // Fatal, because both elements are referenced next; results come in the order the indices were
    // asked for.
    ASSERT_EQ(results.size(), 2u);
    const auto& direct = results[0];
    const auto& scaled = results[1];
    EXPECT_EQ(direct.Kernel, "RegtToPolMQSPas1");
    // Squaring overflows long before the Radius does: 2^9000 is in range, its square 2^18000 is
    // beyond 2^16384. A missing key makes at() throw, which also fails the test.
    EXPECT_GT(direct.Raised.at("overflow"), 500u);
    EXPECT_GT(direct.Radius.MaxUlp, 1e6);  // squares lost below the range
    EXPECT_LE(scaled.Radius.MaxUlp, 2);
    EXPECT_LE(scaled.Angle.MaxUlp, 1);
    // Compared with the regenerated set rather than with 2000, so the test does not assume the
    // set's size equals the count asked for.
    EXPECT_EQ(scaled.Points, AccuracyInputs(TPrecision::Extended, 2000, 7).size());
    // The same seed gives the same inputs.
    EXPECT_EQ(AccuracyInputs(TPrecision::Double, 100, 3), AccuracyInputs(TPrecision::Double, 100, 3));
    // Without this, a generator that ignored its seed would pass the check above.
    EXPECT_NE(AccuracyInputs(TPrecision::Double, 100, 3), AccuracyInputs(TPrecision::Double, 100, 4));
}
} // namespace
