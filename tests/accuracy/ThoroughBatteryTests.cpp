// The thorough battery: a sound conversion keeps every property; each
// deliberately wrong one (a quadrant off by pi, the sign of zero lost, NaN
// made a number, infinity mishandled, a subnormal result flushed, the
// direct formula's overflow, one ulp off on a quarter of the plane) breaks
// the property that is there for it, and says where, in bits and decimals.
#include "KernelTestSupport.h"
#include "FunctionRunner.h"
#include "accuracy/ThoroughBattery.h"
#include "kernels/PrecisionTraits.h"
#include "platform/FloatEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

using namespace r2p;

namespace {

// The yardstick: hypot avoids overflow in the squares and atan2 honours signed zeros. The wrong
// conversions below start from its results and spoil one output, so each failure has a single
// cause.
void Sound(double x, double y, double& radius, double& angle)
{
    radius = std::hypot(x, y);
    angle = std::atan2(y, x);
}

TThoroughResult RunOn(const TDoubleConversion& f)
{
    TFunctionRunner session(f);
    // Round to nearest, every exception masked.
    const uint16_t saved = ReadX87ControlWord();
    // The masks matter for the wrong conversions too: they work on infinities, NaN and overflowing
    // squares, which could trap under a word with unmasked exceptions.
    WriteX87ControlWord(0x137F);
    TThoroughResult r = RunThoroughBattery(session, "Test", 1, 500);
    // The word is the thread's, so the caller's setting is put back before the result is handed
    // over.
    WriteX87ControlWord(saved);
    return r;
}

// Returns a reference into r, so the result must outlive it. An unknown name throws, so that a
// renamed property makes the test fail instead of going unchecked.
const TThoroughProperty& PropertyOf(const TThoroughResult& r, const std::string& name)
{
    for (const TThoroughProperty& p : r.Properties)
        if (p.Property == name)
            return p;
    throw std::logic_error("no property " + name);
}

TEST(ThoroughBattery, ASoundConversionKeepsEveryProperty)
{
    const TThoroughResult r = RunOn(Sound);
    // Comparing the count with the table catches a property that was left out. The loop also asks
    // for applicability, because a property that was not judged still reports Held as true.
    ASSERT_EQ(r.Properties.size(), std::size(ThoroughProperties));
    for (const TThoroughProperty& p : r.Properties)
        EXPECT_TRUE(p.Held && !p.NotApplicable) << p.Property << ": " << p.Detail;
    EXPECT_TRUE(r.AllHeld());
}

struct TSlipRow {
    const char* Name;
    TDoubleConversion Kernel;
    const char* Property;  // the property that must catch it
    // Only a part of the message, matched character by character, so a row can leave out what
    // follows, such as the value returned.
    const char* DetailPart;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TSlipRow. Failures then show the row's name instead of its raw bytes.
void PrintTo(const TSlipRow& row, std::ostream* os) { *os << row.Name; }

class Slip : public testing::TestWithParam<TSlipRow> {};

// Other properties may break as well; only the named one and the overall verdict are checked.
TEST_P(Slip, ThePropertyForItCatchesIt)
{
    const TThoroughResult r = RunOn(GetParam().Kernel);
    const TThoroughProperty& p = PropertyOf(r, GetParam().Property);
    EXPECT_FALSE(p.Held);
    EXPECT_NE(p.Detail.find(GetParam().DetailPart), std::string::npos) << p.Detail;
    EXPECT_FALSE(r.AllHeld());
}

// The angle off by pi in one quadrant.
TDoubleConversion WrongQuadrant(bool negativeX, bool negativeY)
{
    // Captured by value because the returned function outlives the two parameters.
    return [=](double x, double y, double& radius, double& angle) {
        Sound(x, y, radius, angle);
        // Points on the axes are left alone. Turning by pi against the sign keeps the angle within
        // range: at (1, 1), pi/4 becomes -3pi/4, about -2.356.
        if (x != 0 && y != 0 && std::signbit(x) == negativeX && std::signbit(y) == negativeY)
            angle += angle > 0 ? -M_PI : M_PI;
    };
}

void SignOfZeroLost(double x, double y, double& radius, double& angle)
{
    Sound(x, y, radius, angle);
    // -0 compares equal to 0, so this also catches the -0 that atan2 gives for Y = -0 and X = 1,
    // and replaces it with +0.
    if (angle == 0)
        angle = 0;
}

void NanMadeANumber(double x, double y, double& radius, double& angle)
{
    Sound(x, y, radius, angle);
    if (std::isnan(angle))
        angle = 0;
}

// hypot(inf, NaN) is +inf; the direct formula gives NaN there.
void InfinityWithNan(double x, double y, double& radius, double& angle)
{
    Sound(x, y, radius, angle);
    // A finite value with NaN already gives NaN from hypot, and overflowing squares give infinity,
    // not NaN. So only an infinity paired with NaN changes.
    if (std::isnan(std::sqrt(x * x + y * y)))
        radius = std::sqrt(x * x + y * y);
}

void SubnormalFlushed(double x, double y, double& radius, double& angle)
{
    Sound(x, y, radius, angle);
    // min() is the smallest normal double, about 2.2e-308, so only subnormal angles are flushed.
    // copysign keeps their sign, so that the sign of zero is not a second slip.
    if (std::fabs(angle) < std::numeric_limits<double>::min())
        angle = std::copysign(0.0, angle);
}

void DirectFormula(double x, double y, double& radius, double& angle)
{
    Sound(x, y, radius, angle);
    // At (1e200, 1e200) the squares overflow and the radius becomes infinity instead of about
    // 1.41e200; at 1e-200 they underflow to 0.
    radius = std::sqrt(x * x + y * y);
}

void OneUlpOffInAQuarter(double x, double y, double& radius, double& angle)
{
    Sound(x, y, radius, angle);
    // An error this small shows up by comparing mirrored points: (3, 4) gives 5, while (-3, -4)
    // gives the next double above 5.
    if (x < 0 && y < 0 && std::isfinite(radius))
        radius = std::nextafter(radius, std::numeric_limits<double>::infinity());
}

INSTANTIATE_TEST_SUITE_P(
    DeliberatelyWrong, Slip,
    testing::Values(
        TSlipRow{"first_quadrant", WrongQuadrant(false, false), "every quadrant and both axes",
                 "Angle expected 0x3FE921FB54442D18 (0.7853981633974483), returned "},
        TSlipRow{"second_quadrant", WrongQuadrant(true, false), "every quadrant and both axes", "X = 0xBFF0000000000000 (-1)"},
        TSlipRow{"third_quadrant", WrongQuadrant(true, true), "every quadrant and both axes",
                 "on X = 0xBFF0000000000000 (-1), Y = 0xBFF0000000000000 (-1)"},
        TSlipRow{"fourth_quadrant", WrongQuadrant(false, true), "every quadrant and both axes",
                 "on X = 0x3FF0000000000000 (1), Y = 0xBFF0000000000000 (-1)"},
        TSlipRow{"sign_of_zero_lost",
                 SignOfZeroLost,
                 "special values of atan2 and hypot", "Angle expected 0x8000000000000000 (-0), returned 0x0000000000000000 (0)"},
        TSlipRow{"nan_made_a_number",
                 NanMadeANumber,
                 "special values of atan2 and hypot", "returned 0x0000000000000000 (0) on X = 0x7FF8000000000000 (nan), Y = 0x3FF0000000000000 (1)"},
        TSlipRow{"infinity_with_nan",
                 InfinityWithNan,
                 "special values of atan2 and hypot", "Radius expected 0x7FF0000000000000 (inf), returned 0x7FF8"},
        TSlipRow{"subnormal_flushed",
                 SubnormalFlushed,
                 "subnormal inputs and results", "returned 0x0000000000000000 (0) on X = 0x4010000000000000 (4), Y = 0x000FFFFFFFFFFFFF"},
        TSlipRow{"direct_formula",
                 DirectFormula,
                 "squares that overflow or underflow", "Radius expected"},
        TSlipRow{"one_ulp_off_in_a_quarter",
                 OneUlpOffInAQuarter,
                 "symmetries under round to nearest", "does not hold: on X = 0x"}),
    [](const auto& info) { return std::string(info.param.Name); });

// Rounding down moves positive results toward zero and negative ones away from it, so mirrored
// inputs need not give mirrored bits. The property is then marked as not applicable and still
// counts as held.
TEST(ThoroughBattery, SymmetriesAreNotJudgedUnderOtherRoundings)
{
    TFunctionRunner session(Sound);
    const uint16_t saved = ReadX87ControlWord();
    WriteX87ControlWord(0x177F);  // round down
    const TThoroughResult r = RunThoroughBattery(session, "Test", 1, 100);
    WriteX87ControlWord(saved);
    EXPECT_TRUE(PropertyOf(r, "symmetries under round to nearest").NotApplicable);
    EXPECT_TRUE(PropertyOf(r, "symmetries under round to nearest").Held);
}

// The built-in kernels under the thorough battery, as the README gives
// them: each property either holds or is a documented, known result.
TEST(ThoroughBattery, TheBuiltInKernelsBreakOnlyTheirKnownProperties)
{
    const uint16_t saved = ReadX87ControlWord();
    for (TPrecision precision : AllPrecisions)
        for (std::size_t i = 0; i < BuiltIns().BuiltInCount(precision); ++i) {
            const std::string name = BuiltIns().Names(precision)[i];
            TEntryRunner session(BuiltIns(), precision, static_cast<int>(i));
            // Set again for each kernel, so that every run starts from the same word whatever the
            // one before it did.
            WriteX87ControlWord(X87StartControlWord);
            const TThoroughResult r = RunThoroughBattery(session, name, 1, 500);
            for (const TThoroughProperty& p : r.Properties) {
                EXPECT_TRUE(p.Held || !p.KnownReason.empty())
                    << name << " " << PrecisionText(precision) << ": " << p.Property << ": " << p.Detail;
                // The reverse check: a property listed as a known failure must really fail, so an
                // entry that no longer applies breaks the test.
                EXPECT_TRUE(!p.Held || KnownThoroughFailure(precision, name, p.Property).empty())
                    << name << " " << PrecisionText(precision) << " is listed as breaking " << p.Property
                    << " but keeps it";
            }
        }
    WriteX87ControlWord(saved);
}
} // namespace
