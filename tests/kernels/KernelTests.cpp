// Results of every catalogue kernel on the points with known answers, the
// failures the formulas must show, and bit identity between the members of a
// formula under all twelve control words.
#include "KernelTestSupport.h"
#include "kernels/NumberText.h"
#include "kernels/PrecisionTraits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace r2p;

namespace {
const long double Inf = std::numeric_limits<long double>::infinity();
// The Extended values nearest to pi, pi/2, pi/4 (what FPATAN returns).
const long double PiExt = ExtendedFromBits(0x4000, 0xC90FDAA22168C235ull);
// Pi, pi/2 and pi/4 share one significand and differ only in the exponent, which falls by one at
// each step (0x4000, 0x3FFF, 0x3FFE), so each is exactly half of the one before.
const long double HalfPiExt = ExtendedFromBits(0x3FFF, 0xC90FDAA22168C235ull);
const long double QuarterPiExt = ExtendedFromBits(0x3FFE, 0xC90FDAA22168C235ull);
const long double Sqrt2Ext = ExtendedFromBits(0x3FFF, 0xB504F333F9DE6484ull);
// atan(4/3) = 0.92729521800161223242..., correctly rounded to Extended (GNU
// MPFR's atan2 at 64 bits gives these bits, and so does FPATAN).
const long double AtanFourThirdsExt = ExtendedFromBits(0x3FFE, 0xED63382B0DDA7B45ull);

// The correctly rounded value of a constant in the kernel's precision.
long double InPrecision(TPrecision p, long double ext, double dbl, float sgl)
{
    // Widening a double or float to long double is exact, so the caller can compare the result
    // with == against an outcome held in long double.
    switch (p) {
    case TPrecision::Extended: return ext;
    case TPrecision::Double: return dbl;
    case TPrecision::Single: return sgl;
    }
    return 0;
}

// One row of the table: the input and the radius and angle expected in each precision. The
// precisions need their own columns because a value such as pi rounds differently in each, and a
// rounded Extended value is not a substitute for the Single one.
struct TKnownPoint {
    const char* What;
    long double X, Y;
    long double ExtR, ExtA;
    double DblR, DblA;
    float SglR, SglA;
};

// Expected values come from independent sources: exact arithmetic, the
// FPATAN constants above, and the correctly rounded SSE square root and
// arctangent of the C library for the Double and Single forms.
const TKnownPoint KnownPoints[] = {
    {"(3,4)", 3, 4, 5, AtanFourThirdsExt, 5, std::atan2(4.0, 3.0), 5, std::atan2(4.0f, 3.0f)},
    {"(1,0)", 1, 0, 1, 0, 1, 0, 1, 0},
    {"(0,1)", 0, 1, 1, HalfPiExt, 1, M_PI_2, 1, static_cast<float>(M_PI_2)},
    {"(-1,0)", -1, 0, 1, PiExt, 1, M_PI, 1, static_cast<float>(M_PI)},
    {"(1,1)", 1, 1, Sqrt2Ext, QuarterPiExt, std::sqrt(2.0), M_PI_4, std::sqrt(2.0f), static_cast<float>(M_PI_4)},
    {"(0,0)", 0, 0, 0, 0, 0, 0, 0, 0},
    {"(-0,+0)", -0.0L, 0, 0, PiExt, 0, M_PI, 0, static_cast<float>(M_PI)},
    {"(-0,-0)", -0.0L, -0.0L, 0, -PiExt, 0, -M_PI, 0, -static_cast<float>(M_PI)},
    {"(0,5)", 0, 5, 5, HalfPiExt, 5, M_PI_2, 5, static_cast<float>(M_PI_2)},
    {"(5,0)", 5, 0, 5, 0, 5, 0, 5, 0},
    {"(0,-7)", 0, -7, 7, -HalfPiExt, 7, -M_PI_2, 7, -static_cast<float>(M_PI_2)},
    {"(+inf,1)", Inf, 1, Inf, 0, INFINITY, 0, INFINITY, 0},
};

class EveryKernel : public ::testing::TestWithParam<TAnyKernel> {};

TEST_P(EveryKernel, KnownPointsGiveTheirExactAnswers)
{
    const TAnyKernel& k = GetParam();
    for (const auto& pt : KnownPoints) {
        SCOPED_TRACE(pt.What);
        const TKernelOutcome o = k.Run(pt.X, pt.Y);
        ASSERT_FALSE(o.Raised) << TrapMessage(o.Kind);
        EXPECT_EQ(o.Radius, InPrecision(k.Precision, pt.ExtR, pt.DblR, pt.SglR));
        EXPECT_EQ(o.Angle, InPrecision(k.Precision, pt.ExtA, pt.DblA, pt.SglA));
        // EXPECT_EQ takes -0 and +0 as equal, so the sign of a zero angle needs its own check:
        // (1,0) must give +0.
        EXPECT_EQ(std::signbit(o.Angle), std::signbit(InPrecision(k.Precision, pt.ExtA, pt.DblA, pt.SglA)));
    }
}

// Direct kernels must treat two positive infinities as atan2 does, giving an infinite radius and
// the angle pi/4, while scaled kernels must report an invalid operation.
TEST_P(EveryKernel, BothInfiniteRaisesInvalidInScaledKernelsOnly)
{
    const TAnyKernel& k = GetParam();
    const TKernelOutcome o = k.Run(Inf, Inf);
    if (k.Scaled) {
        ASSERT_TRUE(o.Raised);
        EXPECT_EQ(o.Kind, TTrapKind::InvalidOperation);
    } else {
        ASSERT_FALSE(o.Raised);
        EXPECT_EQ(o.Radius, Inf);
        EXPECT_EQ(o.Angle, InPrecision(k.Precision, QuarterPiExt, M_PI_4, static_cast<float>(M_PI_4)));
    }
}

TEST_P(EveryKernel, QuietNaNPassesDirectFormulaAndTrapsScaled)
{
    const TAnyKernel& k = GetParam();
    const TKernelOutcome o = k.Run(std::numeric_limits<long double>::quiet_NaN(), 1);
    if (k.Scaled) {
        ASSERT_TRUE(o.Raised);
        EXPECT_EQ(o.Kind, TTrapKind::InvalidOperation);
    } else {
        ASSERT_FALSE(o.Raised);
        // A NaN compares unequal even to itself, so isnan is the only usable check here.
        EXPECT_TRUE(std::isnan(o.Radius));
        EXPECT_TRUE(std::isnan(o.Angle));
    }
}

// The record is built from bit patterns and handed over through RunRaw. Passing the value as a
// number could convert it between formats, which turns a signalling NaN into a quiet one before
// the kernel ever loads it.
TEST_P(EveryKernel, SignallingNaNRaisesInvalid)
{
    const TAnyKernel& k = GetParam();
    unsigned char rect[32] = {};
    // The signalling NaN of the record's format in X, and 1 in Y.
    switch (k.Precision) {
    case TPrecision::Extended: {
        // In 0xA000000000000000 the integer bit 63 is set, the quiet bit 62 is clear and bit 61 is
        // set. The nonzero fraction is what separates this NaN from infinity.
        const long double snan = ExtendedFromBits(0x7FFF, 0xA000000000000000ull), one = 1;
        std::memcpy(rect, &snan, ExtendedValueBytes);
        // Y starts at byte 16 because an Extended field occupies 16 bytes, of which only the first
        // ExtendedValueBytes carry the value; the rest stay zero from the initialisation of rect.
        std::memcpy(rect + 16, &one, ExtendedValueBytes);
        break;
    }
    case TPrecision::Double: {
        // The exponent field is all ones, the quiet bit 51 is clear and bit 50 is set. The Single
        // pattern below has the same shape, with bit 22 clear and bit 21 set.
        const uint64_t snan = 0x7FF4000000000000ull;
        const double one = 1;
        std::memcpy(rect, &snan, 8);
        std::memcpy(rect + 8, &one, 8);
        break;
    }
    case TPrecision::Single: {
        const uint32_t snan = 0x7FA00000u;
        const float one = 1;
        std::memcpy(rect, &snan, 4);
        std::memcpy(rect + 4, &one, 4);
        break;
    }
    }
    const TKernelOutcome o = k.RunRaw(rect);
    ASSERT_TRUE(o.Raised);
    EXPECT_EQ(o.Kind, TTrapKind::InvalidOperation);
}

// Overflow and underflow edges of the two formulas.
TEST_P(EveryKernel, RangeEdgesOfTheFormulas)
{
    const TAnyKernel& k = GetParam();
    switch (k.Precision) {
    case TPrecision::Extended: {
        long double big, tiny;
        // The two magnitudes straddle what squaring can hold. 1e2467 squared is 1e4934, above the
        // Extended maximum of about 1.19e4932, and 1e-2480 squared is 1e-4960, below the smallest
        // denormal of about 3.6e-4951. Both inputs and their true moduli are themselves well
        // within range.
        ASSERT_TRUE(ParseReal("1e2467", big));
        ASSERT_TRUE(ParseReal("1e-2480", tiny));
        const TKernelOutcome axis = k.Run(big, 0), diag = k.Run(big, big), small = k.Run(tiny, tiny);
        if (k.Scaled) {
            ASSERT_FALSE(axis.Raised);
            EXPECT_EQ(axis.Radius, big);
            ASSERT_FALSE(diag.Raised);
            // Dividing by big brings the result near 1.414 before the cast; the radius itself,
            // about 1.4e2467, would not fit a double.
            EXPECT_NEAR(static_cast<double>(diag.Radius / big), std::sqrt(2.0), 1e-15);
            ASSERT_FALSE(small.Raised);
            EXPECT_NEAR(static_cast<double>(small.Radius / tiny), std::sqrt(2.0), 1e-15);
        } else {
            // Even with Y zero the direct formula overflows, because X is squared before the root
            // is taken.
            ASSERT_TRUE(axis.Raised);
            EXPECT_EQ(axis.Kind, TTrapKind::Overflow);
            // Underflow, unlike overflow, must not trap: both squares vanish, so the radius comes
            // out as exactly 0 although the true modulus is about 1.4e-2480.
            ASSERT_FALSE(small.Raised);
            EXPECT_EQ(small.Radius, 0);
        }
        break;
    }
    case TPrecision::Double: {
        // The square of 1e300 is 1e600, too large for Double but well inside the x87 exponent
        // range, so direct and scaled kernels alike must succeed. The second case fails for
        // another reason: 1.7e308 times the root of 2 is about 2.4e308, and the result itself
        // exceeds the Double maximum of about 1.8e308.
        const TKernelOutcome o = k.Run(1e300, 1e300);
        ASSERT_FALSE(o.Raised);
        EXPECT_NEAR(static_cast<double>(o.Radius) / 1e300, std::sqrt(2.0), 1e-15);
        const TKernelOutcome over = k.Run(1.7e308, 1.7e308);
        ASSERT_TRUE(over.Raised);
        EXPECT_EQ(over.Kind, TTrapKind::Overflow);
        break;
    }
    case TPrecision::Single: {
        // The modulus is about 4.24e38, above the Single maximum of about 3.40e38, so the overflow
        // lies in the result and not in the squares.
        const TKernelOutcome o = k.Run(3e38f, 3e38f);
        ASSERT_TRUE(o.Raised);
        EXPECT_EQ(o.Kind, TTrapKind::Overflow);
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(Catalogue, EveryKernel, ::testing::ValuesIn(AllKernels()),
                         [](const auto& info) {
                             // The precision prefix keeps test names unique, since one kernel name
                             // can occur in several precisions: RectToPol_WEV_PAS is in both the
                             // Extended and the Double list.
                             return std::string(PrecisionText(info.param.Precision)) + "_" + info.param.Name;
                         });

// Random records of one precision: finite magnitudes over the whole range
// where the formula cannot overflow, both signs, zeros and denormals among them.
std::vector<std::vector<unsigned char>> SampleRecords(TPrecision p, int count, unsigned seed)
{
    // The standard fixes the output sequence of this generator, so a given seed reproduces the
    // same records and a failing one can be found again.
    std::mt19937_64 rng(seed);
    std::vector<std::vector<unsigned char>> records;
    for (int i = 0; i < count; ++i) {
        // Every record gets 32 bytes, the size of the Extended one. Double fills the first 16 and
        // Single the first 8, and the remainder stays zero.
        std::vector<unsigned char> rect(32, 0);
        for (int field = 0; field < 2; ++field) {
            // Kind 0 makes the field a zero and kind 1 a denormal, each about once in 16 draws. X
            // and Y draw separately, so a zero or denormal can meet an ordinary number.
            const int kind = static_cast<int>(rng() % 16);
            const bool negative = rng() & 1;
            switch (p) {
            // The biased exponent runs from 8383 to 24382, giving magnitudes from 2^-8000 to just
            // under 2^8000. The sum of two squares then stays below 2^16001, under the format's
            // limit of 2^16384.
            case TPrecision::Extended: {
                // Exponents within the square-root of the range, plus denormals and zeros.
                unsigned exponent = 0x3FFF - 8000 + static_cast<unsigned>(rng() % 16000);
                // Extended stores its leading 1 explicitly. With a nonzero exponent and bit 63
                // clear the pattern would be an invalid operand and not a number.
                uint64_t significand = rng() | 0x8000000000000000ull;
                if (kind == 0) exponent = 0, significand = 0;
                // With exponent 0, clearing the integer bit turns the random significand into a
                // denormal.
                if (kind == 1) exponent = 0, significand &= 0x7FFFFFFFFFFFFFFFull;
                const long double v = ExtendedFromBits(exponent | (negative ? 0x8000u : 0u), significand);
                std::memcpy(rect.data() + 16 * field, &v, ExtendedValueBytes);
                break;
            }
            case TPrecision::Double: {
                // The mask clears the sign and the lowest exponent bit, so the exponent field is
                // even and at most 0x7FE. The value 0x7FF, which marks infinities and NaNs, cannot
                // arise.
                uint64_t bits = rng() & 0x7FEFFFFFFFFFFFFFull;
                if (kind == 0) bits = 0;
                if (kind == 1) bits &= 0x000FFFFFFFFFFFFFull;
                // The subtraction lowers the exponent field from 0x7FE to 0x7FD, which puts the
                // field below 2^1023. Two such fields have a modulus below 1.415 * 2^1023, still
                // under 2^1024.
                if (bits >= 0x7FE0000000000000ull) bits -= 0x0010000000000000ull; // keep the modulus finite
                bits |= negative ? 0x8000000000000000ull : 0;
                std::memcpy(rect.data() + 8 * field, &bits, 8);
                break;
            }
            case TPrecision::Single: {
                uint32_t bits = static_cast<uint32_t>(rng()) & 0x7F6FFFFFu;
                if (kind == 0) bits = 0;
                if (kind == 1) bits &= 0x007FFFFFu;
                bits |= negative ? 0x80000000u : 0;
                std::memcpy(rect.data() + 4 * field, &bits, 4);
                break;
            }
            }
        }
        records.push_back(rect);
    }
    return records;
}

class BitIdentity : public ::testing::TestWithParam<TPrecision> {};

// The first kernel of each formula serves as the reference for the others of that formula,
// separately for each record and control word. Direct and scaled kernels are not compared with
// each other, since their rounding steps may differ.
TEST_P(BitIdentity, MembersOfOneFormulaAgreeUnderAllTwelveControlWords)
{
    TRestoreControlWord restore;
    const auto kernels = KernelsOf(GetParam());
    // Adding the precision to the seed gives each precision its own sequence of draws.
    const auto records = SampleRecords(GetParam(), 3000, 20261222u + static_cast<unsigned>(GetParam()));
    int compared = 0;
    for (uint16_t word : TwelveControlWords()) {
        WriteX87ControlWord(word);
        for (const auto& rect : records) {
            const TKernelOutcome* direct = nullptr;
            const TKernelOutcome* scaled = nullptr;
            std::vector<TKernelOutcome> outcomes;
            outcomes.reserve(kernels.size());
            // All kernels run before any pointer into outcomes is taken, so the vector no longer
            // grows while direct and scaled point at its elements.
            for (const auto& k : kernels)
                outcomes.push_back(k.RunRaw(rect.data()));
            for (std::size_t i = 0; i < kernels.size(); ++i) {
                // first is a reference to one of the two pointers, so assigning to it sets direct
                // or scaled itself.
                const TKernelOutcome*& first = kernels[i].Scaled ? scaled : direct;
                if (!first) {
                    first = &outcomes[i];
                    continue;
                }
                ASSERT_TRUE(outcomes[i].SameAs(*first))
                    << kernels[i].Name << " differs under control word 0x" << std::hex << word;
                ++compared;
            }
            // A kernel that left another control word behind would make the following records run
            // under settings other than the ones being tested.
            ASSERT_EQ(ReadX87ControlWord(), word);
        }
    }
    // Each record yields one comparison per kernel, less the two references. With six kernels that
    // is 12 * 3000 * 4 = 144000. The count also fails if one of the formulas has no member, which
    // the comparisons alone would not reveal.
    EXPECT_EQ(compared, static_cast<int>(12 * records.size() * (kernels.size() - 2)));
}

INSTANTIATE_TEST_SUITE_P(Precisions, BitIdentity,
                         ::testing::Values(TPrecision::Extended, TPrecision::Double, TPrecision::Single),
                         [](const auto& info) { return std::string(PrecisionText(info.param)); });
// The dispatcher hands each precision its own code: the tag it passes, the
// record size and the slot TCatalogue::Bind fills are those of the precision asked for.
TEST(DispatchPrecision, RunsTheCodeOfThePrecisionItIsGiven)
{
    struct TCase {
        TPrecision Precision;
        std::size_t RectBytes;
    };
    for (const TCase c : {TCase{TPrecision::Extended, sizeof(TComplexRectExtended)},
                          TCase{TPrecision::Double, sizeof(TComplexRectDouble)},
                          TCase{TPrecision::Single, sizeof(TComplexRectSingle)}}) {
        SCOPED_TRACE(PrecisionText(c.Precision));
        // The lambda returns its template argument, so this checks that the run-time value reached
        // the matching compile-time one.
        EXPECT_EQ(DispatchPrecision(c.Precision, []<TPrecision P>(TPrecisionTag<P>) { return P; }), c.Precision);
        EXPECT_EQ(DispatchPrecision(c.Precision,
                                    []<TPrecision P>(TPrecisionTag<P>) { return sizeof(typename TPrecisionTraits<P>::TRect); }),
                  c.RectBytes);
        const int last = static_cast<int>(BuiltIns().Names(c.Precision).size()) - 1;
        // The slots are globals shared with other tests. All three are saved and put back, not
        // just the one being bound, so a Bind that wrote to the wrong slot would not affect later
        // tests.
        const TRectToPolExtendedFunction extended = RectToPolExtendedFunction;
        const TRectToPolDoubleFunction dbl = RectToPolDoubleFunction;
        const TRectToPolSingleFunction single = RectToPolSingleFunction;
        BuiltIns().Bind(c.Precision, last);
        // Choosing the last entry makes it unlikely that the slot already holds the expected
        // function before Bind runs.
        EXPECT_TRUE(DispatchPrecision(c.Precision, [last]<TPrecision P>(TPrecisionTag<P>) {
            return TPrecisionTraits<P>::Slot() == EntriesOf<P>(BuiltIns())[static_cast<std::size_t>(last)].Function;
        }));
        EXPECT_EQ(CurrentAlignmentDigit(c.Precision), DispatchPrecision(c.Precision, [last]<TPrecision P>(TPrecisionTag<P>) {
                      return AlignmentDigit(EntriesOf<P>(BuiltIns())[static_cast<std::size_t>(last)].Function);
                  }));
        RectToPolExtendedFunction = extended;
        RectToPolDoubleFunction = dbl;
        RectToPolSingleFunction = single;
    }
}
// A catalogue is a value: what one program's (or test's) lists hold is
// not another's; moving it keeps its entries' names; removing the added
// entries leaves the built-in ones and unbinds a slot bound to an added one.
void Halve(const TComplexRectDouble& in, TComplexPolarDouble& out) { out = {in.X / 2, in.Y / 2}; }

TEST(Catalogue, IsAValueOfItsOwn)
{
    TCatalogue a, b;
    // The digit '7' is supplied by the caller, and later checks expect this stored digit back
    // whatever the address of Halve is.
    a.Add(std::string("Halve"), &Halve, std::string("/libs/halve.so"), '7');
    EXPECT_EQ(a.Size(TPrecision::Double), b.Size(TPrecision::Double) + 1);
    EXPECT_EQ(b.Index(TPrecision::Double, "Halve"), -1);
    const TCatalogue moved = std::move(a);
    const int item = moved.Index(TPrecision::Double, "Halve");
    // Added entries follow the built-in ones, so the first one added has the index BuiltInCount.
    // Being an ASSERT placed before the slot is changed, it can leave the test without anything to
    // restore.
    ASSERT_EQ(item, static_cast<int>(moved.BuiltInCount(TPrecision::Double)));
    EXPECT_STREQ(moved.Source(TPrecision::Double, item), "/libs/halve.so");
    EXPECT_EQ(moved.EntryDigit(TPrecision::Double, item), "7");
    EXPECT_THROW(TCatalogue().Add(std::string("RegtToPolMQSPas1"), &Halve, std::string("x.so")), std::invalid_argument);
    const auto before = RectToPolDoubleFunction;
    // Bind is const because it changes the global slot and not the catalogue. BoundEntry and
    // CurrentAlignmentDigit take no catalogue, yet must find the name, source and digit of the
    // added entry.
    moved.Bind(TPrecision::Double, item);
    EXPECT_EQ(BoundEntry(TPrecision::Double).Name, "Halve");
    EXPECT_EQ(BoundEntry(TPrecision::Double).Source, "/libs/halve.so");
    EXPECT_EQ(CurrentAlignmentDigit(TPrecision::Double), "7");
    TCatalogue again;
    again.Add(std::string("Halve"), &Halve, std::string("/libs/halve.so"));
    // The slot was bound through moved, but again holds the same function. Removing it there must
    // unbind the slot, so BoundIndex then gives -1 even though moved still lists Halve.
    again.RemoveAdded();
    EXPECT_EQ(again.Size(TPrecision::Double), b.Size(TPrecision::Double));
    EXPECT_EQ(BoundIndex(TPrecision::Double), -1);
    // The size is one past the last valid index: five built-in entries and Halve make 6, while the
    // indices end at 5.
    EXPECT_THROW(moved.Bind(TPrecision::Double, moved.Size(TPrecision::Double)), EInvalidFunctionNumber);
    RectToPolDoubleFunction = before;
}
} // namespace
