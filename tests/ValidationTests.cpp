// The validation batteries on the catalogue kernels and on fake kernels that
// show each way to fail.
#include "KernelTestSupport.h"
#include "kernels/NumberText.h"
#include "app/MainCore.h"
#include "validation/AccuracyTests.h"
#include "validation/RobustnessTests.h"
#include "platform/CpuFeatures.h"
#include "report/ReportFields.h"

#include <gtest/gtest.h>

#include <set>

namespace {
// A window core whose pauses are recorded instead of slept.
struct TTestCore : TMainFormCore {
    // Filled by the hook set in the constructor, one entry per pause, so its size tells how far
    // the control-word test got.
    std::vector<int> Pauses;
    int Repaints = 0;
    TTestCore()
    {
        // The hooks go in before FormCreate, so a pause made there would be recorded too. The
        // tests that count pauses rely on FormCreate making none.
        Pause = [this](int ms) { Pauses.push_back(ms); };
        Repaint = [this] { ++Repaints; };
        FormCreate();
    }
    // The x87 control word belongs to the thread, not to the core, so a precision or rounding
    // chosen in one test would carry over into the next without this reset.
    ~TTestCore() { WriteX87ControlWord(X87StartControlWord); }
};

TEST(ValidationConstants, StoredInTheirFormats)
{
    // Bits are compared because a constant that had passed through a Double would have its lowest
    // 11 bits zero, while the trailing 5D07 here has some of them set.
    EXPECT_EQ(BitsText(ToleranceExtended), "0x3FC39392EE8E921D5D07");
    // 1e-7 has no exact Single and the nearest one is slightly larger. Widening to double is
    // exact, so the extra digits show the rounding to Single.
    EXPECT_EQ(static_cast<double>(ToleranceSingle), 1.0000000116860974e-07);
    EXPECT_EQ(BitsText(OverflowExtended), "0x7FFEECB12AED7F5875E1");
    EXPECT_EQ(BitsText(OverflowDouble), "0x7FEE42D130773B76");
    EXPECT_EQ(BitsText(OverflowSingle), "0x7F7FC99E");
}

// A kernel under test that calls the reference and records the grid.
std::set<long double> seenX, seenY;
// Kept apart from the sets because they drop duplicates: a point visited twice leaves both sizes
// unchanged and only raises this count.
long long sweepCalls = 0;
template <class TRect, class TPolar, void (*Reference)(const TRect&, TPolar&)>
void Counting(const TRect& in, TPolar& out)
{
    ++sweepCalls;
    seenX.insert(in.X);
    seenY.insert(in.Y);
    Reference(in, out);
}

TEST(RangeSweeps, VisitTheGridOfTheirParameters)
{
    // PerRow is the number of distinct values on each axis. Bind puts the reference itself behind
    // the counter, so the results agree and the sweep can run to its end.
    struct TCase { const char* Name; std::function<bool()> Run; std::function<void()> Bind; long long PerRow; };
    const TCase cases[] = {
        {"Extended", TestRangeExtended,
         [] { RectToPolExtendedFunction = Counting<TComplexRectExtended, TComplexPolarExtended, RectToPol_WEV_PAS>; }, 1378},
        {"CoarseDouble", TestCoarseRangeDouble,
         [] { RectToPolDoubleFunction = Counting<TComplexRectDouble, TComplexPolarDouble, RegtToPolMQSPas1>; }, 242},
        {"Double", TestRangeDouble,
         [] { RectToPolDoubleFunction = Counting<TComplexRectDouble, TComplexPolarDouble, RegtToPolMQSPas1>; }, 4832},
        {"Single", TestRangeSingle,
         [] { RectToPolSingleFunction = Counting<TComplexRectSingle, TComplexPolarSingle, RegtToPolMQSPas1>; }, 2805},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The cases share these globals, so without clearing them the CoarseDouble points would be
        // counted into the Double case.
        seenX.clear();
        seenY.clear();
        sweepCalls = 0;
        c.Bind();
        EXPECT_TRUE(c.Run());
        EXPECT_EQ(static_cast<long long>(seenX.size()), c.PerRow);
        EXPECT_EQ(static_cast<long long>(seenY.size()), c.PerRow);
        // The set sizes alone would also fit a walk along the diagonal. For CoarseDouble that
        // makes 242 calls, while the full grid needs 242 x 242 = 58564.
        EXPECT_EQ(sweepCalls, c.PerRow * c.PerRow);
    }
    // The kernel slots are global, so item 0 of each precision is bound again; later tests would
    // otherwise still run through Counting.
    BindKernel(TPrecision::Extended, 0);
    BindKernel(TPrecision::Double, 0);
    BindKernel(TPrecision::Single, 0);
}

class CatalogueKernel : public ::testing::TestWithParam<std::pair<TPrecision, int>> {};

TEST_P(CatalogueKernel, PassesItsBatteryUnderTheDefaultControlWord)
{
    TTestCore core;
    const auto [precision, item] = GetParam();
    core.SelectionGroup(precision).SetItemIndex(item);
    core.ValidateButtonClick(precision);
    ASSERT_EQ(core.Report.Count(), 1);
    EXPECT_EQ(core.Report.Get(0), core.SelectionGroup(precision).Text() + "\t" + PrecisionText(precision) + "\t" +
                                      CurrentAlignmentDigit(precision) + "\tPassed");
    EXPECT_EQ(core.ValidationEdit.Color, TColor::Green);
    // One pause for each of 3 precisions x 4 roundings. The parentheses matter: they make twelve
    // copies of SettleDelay, where braces would make a list of two numbers.
    EXPECT_EQ(core.Pauses, std::vector<int>(12, SettleDelay));
    EXPECT_EQ(ReadX87ControlWord(), 0x1332);
    EXPECT_EQ(core.Set8087PrecisionRadioGroup.ItemIndex(), 2);
    EXPECT_EQ(core.SetRoundModeRadioGroup.ItemIndex(), 0);
}

// GoogleTest accepts only letters, digits and underscores in these names and wants them unique, so
// catalogue names must keep to that. The precision prefix separates equal names in different
// precisions.
INSTANTIATE_TEST_SUITE_P(All, CatalogueKernel, ::testing::ValuesIn(AllItems()), [](const auto& info) {
    return std::string(PrecisionText(info.param.first)) + "_" + CatalogueNames(info.param.first)[static_cast<std::size_t>(info.param.second)];
});
} // namespace

namespace {
// Fake kernels: a trampoline in the slot runs whatever the case sets.
std::function<void(const TComplexRectDouble&, TComplexPolarDouble&)> fakeDouble;
std::function<void(const TComplexRectExtended&, TComplexPolarExtended&)> fakeExtended;
// The slot takes a plain function, which cannot capture, so the variable part lives in the global
// fakeDouble. It must be set before the slot is called, since calling an empty std::function
// throws.
void FakeDouble(const TComplexRectDouble& in, TComplexPolarDouble& out) { fakeDouble(in, out); }
void FakeExtended(const TComplexRectExtended& in, TComplexPolarExtended& out) { fakeExtended(in, out); }

uint16_t RawControlWord()
{
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
// The fakes change the word directly, as a kernel with its own fldcw would, without going through
// WriteX87ControlWord.
void LoadControlWord(uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw)); }
void Correct(const TComplexRectDouble& in, TComplexPolarDouble& out) { RegtToPolMQSPas1(in, out); }

struct TFakeCase {
    const char* Name;
    std::function<void(const TComplexRectDouble&, TComplexPolarDouble&)> Kernel;
    bool Passes;
    std::size_t Pauses;       // control-word combinations reached
    // Indexes of the two radio groups after the battery; they also pick the row and column of the
    // expected control word.
    int PrecisionAfter, RoundingAfter;
};

class FakeDoubleKernel : public ::testing::TestWithParam<TFakeCase> {};

bool sawSmallArgument = false;
bool sawFineSweep = false;

TEST_P(FakeDoubleKernel, VerdictAndWhatTheBatteryReached)
{
    const TFakeCase& c = GetParam();
    TTestCore core;
    const uint32_t mxcsr = ReadMXCSR();
    sawSmallArgument = false;
    fakeDouble = c.Kernel;
    RectToPolDoubleFunction = FakeDouble;
    core.ValidateDoubleButtonClick();
    ASSERT_EQ(core.Report.Count(), 1);
    EXPECT_EQ(LastField(core.Report.Get(0)), c.Passes ? "Passed" : "Failed");
    EXPECT_EQ(core.ValidationEdit.Color, c.Passes ? TColor::Green : TColor::Red);
    EXPECT_EQ(core.ValidateDoubleButton.Caption, "Validate Double");
    EXPECT_EQ(core.Pauses.size(), c.Pauses);
    EXPECT_EQ(core.Set8087PrecisionRadioGroup.ItemIndex(), c.PrecisionAfter);
    EXPECT_EQ(core.SetRoundModeRadioGroup.ItemIndex(), c.RoundingAfter);
    // The MXCSR test puts back what it found (flags aside: a fake's own
    // Double arithmetic may set them later).
    EXPECT_EQ(ReadMXCSR() & ~0x3Fu, mxcsr & ~0x3Fu);
    EXPECT_TRUE(X87StackEmpty());
    // The control word matches the lists again.
    const uint16_t words[3][4] = {{0x1032, 0x1432, 0x1832, 0x1C32}, {0x1232, 0x1632, 0x1A32, 0x1E32}, {0x1332, 0x1732, 0x1B32, 0x1F32}};
    // Rows are precisions, columns roundings. Most cases end at [2][0], 0x1332;
    // RaisesUnderDoublePrecision ends at [1][0], 0x1232.
    EXPECT_EQ(ReadX87ControlWord(), words[c.PrecisionAfter][c.RoundingAfter]);
    BindKernel(TPrecision::Double, 0);
}

// Order matters: FivePercentOffNeverMeetsTheSmallArgument takes the second entry by its index.
const TFakeCase FakeCases[] = {
    {"WrongAtOneZero", [](const auto& in, auto& out) { Correct(in, out); out.Radius *= 2; }, false, 0, 2, 0},
    {"RadiusFivePercentOff",
     [](const auto& in, auto& out) {
         Correct(in, out);
         if (in.X == 0.5) sawSmallArgument = true;
         if (in.X < 1e-6) sawFineSweep = true;
         // x87 arithmetic, so that the MXCSR settings of its test do not matter.
         if (in.X != 1 && in.X != 0 && in.X != -1) out.Radius = static_cast<double>(out.Radius * 1.05L);
     },
     false, 12, 2, 0},
    {"RaisesInASweep",
     [](const auto& in, auto& out) {
         Correct(in, out);
         // The volatile variables keep the division from being folded away, and long double makes
         // it an x87 one. Zero divide is unmasked in 0x1332, so it raises at run time.
         if (in.X > 1e4) { volatile long double z = 0; volatile long double q = 1 / z; (void)q; }
     },
     false, 0, 2, 0},
    {"LeavesATruncatingWord", [](const auto& in, auto& out) { Correct(in, out); LoadControlWord(RawControlWord() | 0x0C00); },
     false, 1, 2, 0},
    {"RestoresItsOwnWord",
     [](const auto& in, auto& out) {
         // Changing the word is allowed as long as it is put back, so this case passes. The case
         // before it leaves the rounding bits 0x0C00 set and is stopped after the first pause.
         const uint16_t saved = RawControlWord();
         LoadControlWord(0x1F32);
         Correct(in, out);
         LoadControlWord(saved);
     },
     true, 12, 2, 0},
    {"ChangesTheExceptionMasks", [](const auto& in, auto& out) { Correct(in, out); LoadControlWord(RawControlWord() & ~0x0002); },
     false, 1, 2, 0},
    {"MasksOverflowAndReturnsInfinity",
     [](const auto& in, auto& out) {
         const uint16_t saved = RawControlWord();
         // Bit 0x0008 masks overflow, so the conversion returns infinity quietly. The verdict is a
         // failure because the battery wants an exception there.
         LoadControlWord(saved | 0x0008);
         Correct(in, out);
         // The masked overflow still left its flag set. Loading the saved word with that flag up
         // would unmask it and raise at the next waiting x87 instruction, hiding what this case is
         // meant to show.
         asm volatile("fnclex");
         LoadControlWord(saved);
     },
     false, 0, 2, 0},
    {"ThrowsAnotherKindOnOverflow",
     [](const auto& in, auto& out) {
         // A logic_error is no EProcessorException, yet the case passes: the overflow check does
         // not insist on the kind of exception.
         if (in.X > 1e300) throw std::logic_error("access violation");
         Correct(in, out);
     },
     true, 12, 2, 0},
    {"ChangesTheMxcsr", [](const auto& in, auto& out) { Correct(in, out); WriteMXCSR(ReadMXCSR() ^ 0x8000); }, false, 12, 2, 0},
    {"RaisesUnderDoublePrecision",
     [](const auto& in, auto& out) {
         Correct(in, out);
         // 0x0300 is the precision field and 0x0200 means Double. The four roundings of the first
         // precision pass, then the fifth combination raises, which gives 5 pauses and leaves the
         // lists at 1 and 0.
         if ((RawControlWord() & 0x0300) == 0x0200) throw std::runtime_error("raised");
     },
     false, 5, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Fakes, FakeDoubleKernel, ::testing::ValuesIn(FakeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(FakeDoubleKernel, FivePercentOffNeverMeetsTheSmallArgument)
{
    TTestCore core;
    sawSmallArgument = false;
    sawFineSweep = false;
    fakeDouble = FakeCases[1].Kernel;
    RectToPolDoubleFunction = FakeDouble;
    core.ValidateDoubleButtonClick();
    EXPECT_TRUE(sawFineSweep);
    EXPECT_FALSE(sawSmallArgument);
    BindKernel(TPrecision::Double, 0);
}

TEST(FakeExtendedKernel, AngleOffByOneBitFailsTheSpecialValues)
{
    TTestCore core;
    int calls = 0;
    fakeExtended = [&](const TComplexRectExtended& in, TComplexPolarExtended& out) {
        ++calls;
        RectToPol_WEV_PAS(in, out);
        if (in.X == 0 && in.Y == 1) {
            unsigned char bytes[16];
            // Assumes a 16-byte long double, as on x86-64 Linux. The value fills the first 10
            // bytes in little-endian order, so byte 0 holds the lowest bits.
            std::memcpy(bytes, &out.Angle, 16);
            bytes[0] ^= 1; // the last bit of the significand
            std::memcpy(&out.Angle, bytes, 16);
        }
    };
    RectToPolExtendedFunction = FakeExtended;
    core.ValidateExtendedButtonClick();
    EXPECT_EQ(LastField(core.Report.Get(0)), "Failed");
    // Two calls and no pause mean that the battery gave up among the special values, before any
    // sweep or control-word change.
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(core.Pauses.empty());
    BindKernel(TPrecision::Extended, 0);
}

TEST(ValidationCommand, LampBlueAndCaptionRunningWhileTheTestsRun)
{
    TTestCore core;
    std::vector<std::pair<TColor, std::string>> seen;
    // Replaced after construction, so only repaints made by the validation are collected.
    core.Repaint = [&] { seen.emplace_back(core.ValidationEdit.Color, core.ValidateSingleButton.Caption); };
    core.ValidateSingleButtonClick();
    ASSERT_EQ(seen.size(), 13u); // step 3, then before each of the twelve pauses
    for (const auto& [colour, caption] : seen) {
        EXPECT_EQ(colour, TColor::Blue);
        EXPECT_EQ(caption, "Running");
    }
    EXPECT_EQ(core.ValidationEdit.Color, TColor::Green);
    EXPECT_EQ(core.ValidateSingleButton.Caption, "Validate Single");
    // Validating the same kernel twice appends two identical lines.
    core.Repaint = nullptr;
    core.ValidateSingleButtonClick();
    ASSERT_EQ(core.Report.Count(), 2);
    EXPECT_EQ(core.Report.Get(0), core.Report.Get(1));
}

TEST(ControlWordTest, PutBackRunsNoHandlerWhenTheLastCombinationIsTheUsers)
{
    TTestCore core;
    // The user's choice is set to the last combination tried, 2 and 3. With 2 and 0 instead, the
    // put-back would have to change the rounding once more.
    core.Set8087PrecisionRadioGroup.SetItemIndex(2);
    core.SetRoundModeRadioGroup.SetItemIndex(3);
    const TControlWordTestHost host{
        {[&] { return core.Set8087PrecisionRadioGroup.ItemIndex(); }, [&] { return core.Set8087PrecisionRadioGroup.Count(); },
         [&](int i) { core.Set8087PrecisionRadioGroup.SetItemIndex(i); }},
        {[&] { return core.SetRoundModeRadioGroup.ItemIndex(); }, [&] { return core.SetRoundModeRadioGroup.Count(); },
         [&](int i) { core.SetRoundModeRadioGroup.SetItemIndex(i); }},
        nullptr, nullptr, 0};
    // Choosing the rounding above already logged a handler call, which must not count.
    core.HandlerLog.clear();
    EXPECT_TRUE(TestControlWordSingle(host));
    // 3 precision changes and 3 x 4 rounding changes (each row starts from a
    // changed index), and no handler for the put-back.
    EXPECT_EQ(core.HandlerLog.size(), 3u + 12u);
    EXPECT_EQ(core.HandlerLog.back(), "SetRoundModeRadioGroupClick");
    EXPECT_EQ(ReadX87ControlWord(), 0x1F32);
}

TEST(MxcsrTest, SkippedWithoutSse)
{
    int calls = 0;
    fakeDouble = [&](const auto& in, auto& out) { ++calls; Correct(in, out); };
    RectToPolDoubleFunction = FakeDouble;
    DetectCPUFeatures();
    ASSERT_TRUE(HasSSE);
    // Without SSE the test reports success and never calls the kernel. The flag is a global, so it
    // is set back to true below for the second half and for later tests.
    HasSSE = false;
    EXPECT_TRUE(TestMXCSRDouble());
    EXPECT_EQ(calls, 0);
    HasSSE = true;
    const uint32_t before = ReadMXCSR();
    EXPECT_TRUE(TestMXCSRDouble());
    EXPECT_EQ(calls, 65536);
    EXPECT_EQ(ReadMXCSR(), before); // put back exactly, not left at 0xFF80
    BindKernel(TPrecision::Double, 0);
}
} // namespace
