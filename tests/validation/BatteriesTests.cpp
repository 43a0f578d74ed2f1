// The validation batteries on the catalogue kernels and on fake kernels that
// show each way to fail.
#include "FakeHost.h"
#include "KernelTestSupport.h"
#include "kernels/NumberText.h"
#include "core/MainCore.h"
#include "validation/AccuracyChecks.h"
#include "validation/RobustnessChecks.h"
#include "kernels/PrecisionTraits.h"
#include "platform/CpuFeatures.h"
#include "report/ReportFields.h"

#include "validation/Batteries.h"
#include "kernels/KernelRunner.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <set>

using namespace r2p;

namespace {
// A window core whose pauses are recorded instead of slept.
struct TTestCore : TMainCore {
    TFakeHost host;
    const std::vector<int>& Pauses = host.Pauses;
    TTestCore()
    {
        host.Fake.Pause = [](int) {};
        SetHost(host);
        FormCreate();
    }
    ~TTestCore() { WriteX87ControlWord(X87StartControlWord); }
};

TEST(ValidationConstants, StoredInTheirFormats)
{
    EXPECT_EQ(BitsText(ToleranceExtended), "0x3FC39392EE8E921D5D07");
    EXPECT_EQ(BitsText(ToleranceDouble), "0x3CD203AF9EE75616"); // 1E-15
    EXPECT_EQ(BitsText(CoarseToleranceDouble), "0x3FB999999999999A"); // 0.1
    EXPECT_EQ(static_cast<double>(ToleranceSingle), 1.0000000116860974e-07);
    EXPECT_EQ(BitsText(OverflowExtended), "0x7FFEECB12AED7F5875E1");
    EXPECT_EQ(BitsText(OverflowDouble), "0x7FEE42D130773B76");
    EXPECT_EQ(BitsText(OverflowSingle), "0x7F7FC99E");
}

// A kernel under test that calls the reference and records the grid.
std::set<long double> seenX, seenY;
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
        seenX.clear();
        seenY.clear();
        sweepCalls = 0;
        c.Bind();
        EXPECT_TRUE(c.Run());
        EXPECT_EQ(static_cast<long long>(seenX.size()), c.PerRow);
        EXPECT_EQ(static_cast<long long>(seenY.size()), c.PerRow);
        EXPECT_EQ(sweepCalls, c.PerRow * c.PerRow);
    }
    BuiltIns().Bind(TPrecision::Extended, 0);
    BuiltIns().Bind(TPrecision::Double, 0);
    BuiltIns().Bind(TPrecision::Single, 0);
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
    EXPECT_EQ(core.Pauses, std::vector<int>(12, SettleDelay));
    EXPECT_EQ(ReadX87ControlWord(), 0x1332);
    EXPECT_EQ(core.Set8087PrecisionRadioGroup.ItemIndex(), 2);
    EXPECT_EQ(core.SetRoundModeRadioGroup.ItemIndex(), 0);
}

INSTANTIATE_TEST_SUITE_P(All, CatalogueKernel, ::testing::ValuesIn(AllItems()), [](const auto& info) {
    return std::string(PrecisionText(info.param.first)) + "_" + BuiltIns().Names(info.param.first)[static_cast<std::size_t>(info.param.second)];
});
} // namespace

namespace {
// Fake kernels: a trampoline in the slot runs whatever the case sets.
std::function<void(const TComplexRectDouble&, TComplexPolarDouble&)> fakeDouble;
std::function<void(const TComplexRectExtended&, TComplexPolarExtended&)> fakeExtended;
void FakeDouble(const TComplexRectDouble& in, TComplexPolarDouble& out) { fakeDouble(in, out); }
void FakeExtended(const TComplexRectExtended& in, TComplexPolarExtended& out) { fakeExtended(in, out); }

uint16_t RawControlWord()
{
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
void LoadControlWord(uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw)); }
void Correct(const TComplexRectDouble& in, TComplexPolarDouble& out) { RegtToPolMQSPas1(in, out); }

struct TFakeCase {
    const char* Name;
    std::function<void(const TComplexRectDouble&, TComplexPolarDouble&)> Kernel;
    bool Passes;
    std::size_t Pauses;       // control-word combinations reached
    int PrecisionAfter, RoundingAfter;
};

void PrintTo(const TFakeCase& c, std::ostream* os) { *os << c.Name; }

class FakeDoubleKernel : public ::testing::TestWithParam<TFakeCase> {};

bool sawSmallArgument = false;
bool sawFineSweep = false;

// What one Double validation of a fake kernel left behind: the report, the
// window's state, the x87 unit and the MXCSR, the failure it recorded and
// the points the fake met.
struct TFakeRun {
    std::vector<std::string> Lines;
    std::vector<int> Pauses;
    std::string Failure;
    int Color = 0, Precision = 0, Rounding = 0;
    std::string Caption;
    uint16_t Word = 0;
    bool MxcsrControlKept = false, StackEmpty = false, SawSmallArgument = false, SawFineSweep = false;
};

// Runs the Double battery on the fake, through the slot here or through a
// session given (batches made ahead).
TFakeRun RunFake(const TFakeCase& c, TKernelRunner* session)
{
    TTestCore core;
    TFakeRun o;
    const uint32_t mxcsr = ReadMXCSR();
    core.host.Fake.OnValidationRun = [&o](const TValidationRunRecord& r) {
        o.Failure = r.Failure.Test + "|" + r.Failure.Input + "|" + r.Failure.Expected + "|" + r.Failure.Got + "|" +
                    r.Failure.Tolerance;
    };
    sawSmallArgument = false;
    sawFineSweep = false;
    fakeDouble = c.Kernel;
    RectToPolDoubleFunction = FakeDouble;
    {
        std::optional<TScopedKernelRunner> ahead;
        if (session)
            ahead.emplace(*session);
        core.ValidateDoubleButtonClick();
    }
    for (int i = 0; i < core.Report.Count(); ++i)
        o.Lines.push_back(core.Report.Get(i));
    o.Pauses = core.Pauses;
    o.Color = static_cast<int>(core.ValidationEdit.Color);
    o.Caption = core.ValidateDoubleButton.Caption;
    o.Precision = core.Set8087PrecisionRadioGroup.ItemIndex();
    o.Rounding = core.SetRoundModeRadioGroup.ItemIndex();
    // The MXCSR test puts back what it found (flags aside: a fake's own
    // Double arithmetic may set them later).
    o.MxcsrControlKept = (ReadMXCSR() & ~0x3Fu) == (mxcsr & ~0x3Fu);
    o.StackEmpty = X87StackEmpty();
    o.Word = ReadX87ControlWord();
    o.SawSmallArgument = sawSmallArgument;
    o.SawFineSweep = sawFineSweep;
    BuiltIns().Bind(TPrecision::Double, 0);
    return o;
}

// The run of a fake through the slot here is looked at by several tests;
// under CTest each test is a process of its own, so the run is made once by
// the fixture test FakeDoubleRuns.RecordEach into the folder that
// R2P_FAKE_RUNS names, and read back there. Without that folder (a test
// program started by hand) each test makes the run itself.
std::string FakeRunPath(const TFakeCase& c)
{
    const char* folder = std::getenv("R2P_FAKE_RUNS");
    return folder ? std::string(folder) + "/" + c.Name + ".run" : std::string();
}

void WriteFakeRun(const std::string& path, const TFakeRun& o)
{
    std::ofstream out(path, std::ios::binary);
    out << o.Lines.size() << '\n';
    for (const std::string& line : o.Lines)
        out << line << '\n';
    out << o.Pauses.size() << '\n';
    for (int pause : o.Pauses)
        out << pause << '\n';
    out << o.Failure << '\n' << o.Caption << '\n'
        << o.Color << ' ' << o.Precision << ' ' << o.Rounding << ' ' << o.Word << ' ' << o.MxcsrControlKept << ' '
        << o.StackEmpty << ' ' << o.SawSmallArgument << ' ' << o.SawFineSweep << '\n';
    ASSERT_TRUE(out.good()) << path;
}

std::optional<TFakeRun> ReadFakeRun(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    TFakeRun o;
    std::size_t n = 0;
    in >> n;
    in.ignore(1);
    o.Lines.resize(n);
    for (std::string& line : o.Lines)
        std::getline(in, line);
    in >> n;
    o.Pauses.resize(n);
    for (int& pause : o.Pauses)
        in >> pause;
    in.ignore(1);
    std::getline(in, o.Failure);
    std::getline(in, o.Caption);
    in >> o.Color >> o.Precision >> o.Rounding >> o.Word >> o.MxcsrControlKept >> o.StackEmpty >> o.SawSmallArgument >>
        o.SawFineSweep;
    if (!in)
        return std::nullopt;
    return o;
}

TFakeRun RecordedRunOf(const TFakeCase& c)
{
    const std::string path = FakeRunPath(c);
    if (!path.empty()) {
        std::optional<TFakeRun> recorded = ReadFakeRun(path);
        EXPECT_TRUE(recorded) << "no recorded run in " << path << " (the fixture FakeDoubleRuns.RecordEach)";
        if (recorded)
            return *recorded;
    }
    return RunFake(c, nullptr);
}

TEST_P(FakeDoubleKernel, VerdictAndWhatTheBatteryReached)
{
    const TFakeCase& c = GetParam();
    const TFakeRun o = RecordedRunOf(c);
    ASSERT_EQ(o.Lines.size(), 1u);
    EXPECT_EQ(LastField(o.Lines[0]), c.Passes ? "Passed" : "Failed");
    EXPECT_EQ(o.Color, static_cast<int>(c.Passes ? TColor::Green : TColor::Red));
    EXPECT_EQ(o.Caption, "Validate Double");
    EXPECT_EQ(o.Pauses.size(), c.Pauses);
    EXPECT_EQ(o.Precision, c.PrecisionAfter);
    EXPECT_EQ(o.Rounding, c.RoundingAfter);
    EXPECT_TRUE(o.MxcsrControlKept);
    EXPECT_TRUE(o.StackEmpty);
    // The control word matches the lists again.
    const uint16_t words[3][4] = {{0x1032, 0x1432, 0x1832, 0x1C32}, {0x1232, 0x1632, 0x1A32, 0x1E32}, {0x1332, 0x1732, 0x1B32, 0x1F32}};
    EXPECT_EQ(o.Word, words[c.PrecisionAfter][c.RoundingAfter]);
}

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
         if (in.X > 1e4) { volatile long double z = 0; volatile long double q = 1 / z; (void)q; }
     },
     false, 0, 2, 0},
    {"LeavesATruncatingWord", [](const auto& in, auto& out) { Correct(in, out); LoadControlWord(RawControlWord() | 0x0C00); },
     false, 1, 2, 0},
    {"RestoresItsOwnWord",
     [](const auto& in, auto& out) {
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
         LoadControlWord(saved | 0x0008);
         Correct(in, out);
         asm volatile("fnclex");
         LoadControlWord(saved);
     },
     false, 0, 2, 0},
    {"ThrowsAnotherKindOnOverflow",
     [](const auto& in, auto& out) {
         if (in.X > 1e300) throw std::logic_error("access violation");
         Correct(in, out);
     },
     true, 12, 2, 0},
    {"ChangesTheMxcsr", [](const auto& in, auto& out) { Correct(in, out); WriteMXCSR(ReadMXCSR() ^ 0x8000); }, false, 12, 2, 0},
    // Only a status flag (precision, bit 5): the MXCSR differs all the same.
    {"RaisesOnlyAnMxcsrFlag", [](const auto& in, auto& out) { Correct(in, out); WriteMXCSR(ReadMXCSR() | 0x0020); }, false, 12, 2, 0},
    {"RaisesUnderDoublePrecision",
     [](const auto& in, auto& out) {
         Correct(in, out);
         if ((RawControlWord() & 0x0300) == 0x0200) throw std::runtime_error("raised");
     },
     false, 5, 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Fakes, FakeDoubleKernel, ::testing::ValuesIn(FakeCases),
                         [](const auto& info) { return std::string(info.param.Name); });

// The fixture of the tests above and below: one run of each fake, written
// where R2P_FAKE_RUNS says.
TEST(FakeDoubleRuns, RecordEach)
{
    for (const TFakeCase& c : FakeCases) {
        const std::string path = FakeRunPath(c);
        ASSERT_FALSE(path.empty()) << "R2P_FAKE_RUNS names no folder";
        std::filesystem::remove(path);
        const TFakeRun run = RunFake(c, nullptr);
        WriteFakeRun(path, run);
        const std::optional<TFakeRun> back = ReadFakeRun(path);
        ASSERT_TRUE(back) << path;
        EXPECT_EQ(back->Lines, run.Lines);
        EXPECT_EQ(back->Pauses, run.Pauses);
        EXPECT_EQ(back->Failure, run.Failure);
        EXPECT_EQ(back->Word, run.Word);
    }
}

// A session that takes batches ahead, as a worker's does, but calls the
// slot here only when their facts are collected: the battery's batches made
// ahead must change nothing of what it finds.
class TAheadSession final : public TKernelRunner {
public:
    TPrecision Precision() const override { return TPrecision::Double; }
    TBatchEnd Visit(std::span<const TCallRow> calls, const TCallVisitor& visit) override
    {
        return slot_.Visit(calls, visit);
    }
    bool Submit(std::span<const TCallRow> calls) override
    {
        pending_.push_back(calls);
        ++submitted;
        return true;
    }
    TBatchEnd Collect(const TCallVisitor& visit) override
    {
        const auto calls = pending_.front();
        pending_.erase(pending_.begin());
        // A worker has made every call of the batch; the visitor sees the
        // facts up to where it stops.
        const TBatchFacts facts = slot_.Call(calls);
        TBatchEnd end;
        for (const TCallFacts& f : facts.Calls) {
            ++end.Visited;
            if (!visit(end.Visited - 1, f)) {
                end.Stopped = true;
                return end;
            }
        }
        end.Trap = facts.Trap;
        return end;
    }
    void Discard() override
    {
        discarded += static_cast<int>(pending_.size());
        pending_.clear();
    }
    int submitted = 0, discarded = 0;

private:
    TSlotRunner slot_{TPrecision::Double};
    std::vector<std::span<const TCallRow>> pending_;
};

TEST_P(FakeDoubleKernel, BatchesMadeAheadFindTheSame)
{
    const TFakeCase& c = GetParam();
    const TFakeRun here = RecordedRunOf(c);
    TAheadSession session;
    const TFakeRun ahead = RunFake(c, &session);
    EXPECT_EQ(ahead.Lines, here.Lines);
    EXPECT_EQ(ahead.Failure, here.Failure);
    EXPECT_EQ(ahead.Pauses, here.Pauses);
    EXPECT_EQ(ahead.Precision, here.Precision);
    EXPECT_EQ(ahead.Rounding, here.Rounding);
    EXPECT_EQ(ahead.Word, here.Word);
    if (here.Failure.rfind("special values", 0) != 0) {
        EXPECT_GT(session.submitted, 1) << "the sweeps went in batches made ahead";
    }
}

TEST(FakeDoubleKernel, FivePercentOffNeverMeetsTheSmallArgument)
{
    const TFakeRun o = RecordedRunOf(FakeCases[1]);
    EXPECT_TRUE(o.SawFineSweep);
    EXPECT_FALSE(o.SawSmallArgument);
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
            std::memcpy(bytes, &out.Angle, 16);
            bytes[0] ^= 1; // the last bit of the significand
            std::memcpy(&out.Angle, bytes, 16);
        }
    };
    RectToPolExtendedFunction = FakeExtended;
    core.ValidateExtendedButtonClick();
    EXPECT_EQ(LastField(core.Report.Get(0)), "Failed");
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(core.Pauses.empty());
    BuiltIns().Bind(TPrecision::Extended, 0);
}

TEST(ValidationCommand, LampBlueAndCaptionRunningWhileTheTestsRun)
{
    TTestCore core;
    std::vector<std::pair<TColor, std::string>> seen;
    core.host.Fake.Repaint = [&] { seen.emplace_back(core.ValidationEdit.Color, core.ValidateSingleButton.Caption); };
    core.ValidateSingleButtonClick();
    ASSERT_EQ(seen.size(), 13u); // step 3, then before each of the twelve pauses
    for (const auto& [colour, caption] : seen) {
        EXPECT_EQ(colour, TColor::Blue);
        EXPECT_EQ(caption, "Running");
    }
    EXPECT_EQ(core.ValidationEdit.Color, TColor::Green);
    EXPECT_EQ(core.ValidateSingleButton.Caption, "Validate Single");
    // Validating the same kernel twice appends two identical lines.
    core.host.Fake.Repaint = nullptr;
    core.ValidateSingleButtonClick();
    ASSERT_EQ(core.Report.Count(), 2);
    EXPECT_EQ(core.Report.Get(0), core.Report.Get(1));
}

TEST(ControlWordTest, PutBackRunsNoHandlerWhenTheLastCombinationIsTheUsers)
{
    TTestCore core;
    core.Set8087PrecisionRadioGroup.SetItemIndex(2);
    core.SetRoundModeRadioGroup.SetItemIndex(3);
    const TControlWordTestHost host{
        {[&] { return core.Set8087PrecisionRadioGroup.ItemIndex(); }, [&] { return core.Set8087PrecisionRadioGroup.Count(); },
         [&](int i) { core.Set8087PrecisionRadioGroup.SetItemIndex(i); }},
        {[&] { return core.SetRoundModeRadioGroup.ItemIndex(); }, [&] { return core.SetRoundModeRadioGroup.Count(); },
         [&](int i) { core.SetRoundModeRadioGroup.SetItemIndex(i); }},
        nullptr, nullptr, 0};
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
    HasSSE = false;
    EXPECT_TRUE(TestMXCSRDouble());
    EXPECT_EQ(calls, 0);
    HasSSE = true;
    const uint32_t before = ReadMXCSR();
    EXPECT_TRUE(TestMXCSRDouble());
    EXPECT_EQ(calls, 65536);
    EXPECT_EQ(ReadMXCSR(), before); // put back exactly, not left at 0xFF80
    BuiltIns().Bind(TPrecision::Double, 0);
}
} // namespace

namespace {
// One table across the three precisions: a fake kernel that is the battery's
// own reference kernel except at one check, where it errs by the smallest
// amount the check must reject (one representable step beyond the tolerance,
// or one step off an exact value). One row per precision errs by the largest
// amount every toleranced check must accept, at all of them at once, and
// passes. The pauses and the number of calls of the kernel under test show
// where the battery stopped.
enum class TCheck {
    SpecialPoint1Radius, SpecialPoint1Angle, SpecialPoint2Radius, SpecialPoint2Angle, SpecialPoint3Radius,
    SpecialPoint3Angle, SpecialPoint4Radius, SpecialPoint4Angle, CoarseSweepRadius, CoarseSweepAngle, SweepRadius,
    SweepAngle, Overflow, ControlWordFirstCombination, ControlWordLastCombination, MxcsrLastSetting,
    SmallArgumentRadius, SmallArgumentAngle, EveryToleranceJustMet
};

const char* CheckName(TCheck c)
{
    static const char* const names[] = {
        "SpecialPoint1Radius", "SpecialPoint1Angle", "SpecialPoint2Radius", "SpecialPoint2Angle",
        "SpecialPoint3Radius", "SpecialPoint3Angle", "SpecialPoint4Radius", "SpecialPoint4Angle",
        "CoarseSweepRadius", "CoarseSweepAngle", "SweepRadius", "SweepAngle", "Overflow",
        "ControlWordFirstCombination", "ControlWordLastCombination", "MxcsrLastSetting", "SmallArgumentRadius",
        "SmallArgumentAngle", "EveryToleranceJustMet"};
    return names[static_cast<int>(c)];
}

// What the fake does beyond calling the reference kernel.
struct TOverride {
    long double X, Y;
    std::optional<long double> Radius, Angle; // values of the field's format
};
struct TFakePlan {
    std::vector<TOverride> Overrides;
    bool ReturnsOnOverflowInput = false;
    uint16_t FlipsRoundingUnder = 0; // the control word under which it leaves rounding flipped
    bool ChangesMxcsrUnderLastSetting = false;
    long long Calls = 0;
};
TFakePlan plan;

template <TPrecision P>
typename TPrecisionTraits<P>::TFunction ReferenceOf()
{
    if constexpr (P == TPrecision::Extended) return RectToPol_WEV_PAS;
    else return static_cast<typename TPrecisionTraits<P>::TFunction>(RegtToPolMQSPas1);
}

// Only x87 loads, stores and comparisons, and no SSE arithmetic, so that the
// MXCSR settings of its test do not matter.
template <TPrecision P>
void PlannedFake(const typename TPrecisionTraits<P>::TRect& in, typename TPrecisionTraits<P>::TPolar& out)
{
    ++plan.Calls;
    const long double x = in.X, y = in.Y;
    if (plan.ReturnsOnOverflowInput && x == OverflowInput<P>()) {
        out.Radius = 1;
        out.Angle = 0;
        return;
    }
    ReferenceOf<P>()(in, out);
    for (const TOverride& o : plan.Overrides)
        if (x == o.X && y == o.Y) {
            if (o.Radius) out.Radius = static_cast<decltype(out.Radius)>(*o.Radius);
            if (o.Angle) out.Angle = static_cast<decltype(out.Angle)>(*o.Angle);
        }
    if (plan.FlipsRoundingUnder != 0 && ReadX87ControlWord() == plan.FlipsRoundingUnder)
        LoadControlWord(plan.FlipsRoundingUnder ^ 0x0C00);
    if (plan.ChangesMxcsrUnderLastSetting && ReadMXCSR() == 0xFF80)
        WriteMXCSR(0x7F80);
}

// The last value of the field before the tolerance rejects it and the first
// that it rejects, searched upwards from an accepted value.
template <class T>
std::pair<T, T> ToleranceEdge(T accepted, const std::function<bool(long double)>& rejects)
{
    T lo = accepted, hi = static_cast<T>(2 * static_cast<long double>(accepted));
    EXPECT_FALSE(rejects(lo));
    EXPECT_TRUE(rejects(hi));
    while (std::nextafter(lo, hi) != hi) {
        T mid = static_cast<T>(static_cast<long double>(lo) / 2 + static_cast<long double>(hi) / 2);
        if (!(lo < mid && mid < hi))
            mid = std::nextafter(lo, hi);
        (rejects(mid) ? hi : lo) = mid;
    }
    return {lo, hi};
}

template <class T>
struct TSweep {
    T Start, End, Factor;
    long double Tolerance;
    long long PerRow;
    // The last X of a row: the point (LastX(), Start) has the smallest angle.
    T LastX() const
    {
        T x = Start, last = Start;
        while (x < End) {
            last = x;
            x = static_cast<T>(static_cast<long double>(x) * Factor);
        }
        return last;
    }
};

// The tolerances of the point tests and the fine sweeps, written here as
// numbers rather than taken from the code under test, so that a tolerance
// changed there makes the edges below fall on the wrong side.
template <TPrecision P>
long double LiteralTolerance()
{
    if constexpr (P == TPrecision::Extended) return 1E-18L;
    else if constexpr (P == TPrecision::Double) return 1E-15;
    else return 1E-7f;
}

template <TPrecision P>
auto MainSweep()
{
    if constexpr (P == TPrecision::Extended) return TSweep<long double>{1E-2000L, 1E+2000L, 800.0L, LiteralTolerance<P>(), 1378};
    else if constexpr (P == TPrecision::Double) return TSweep<double>{1E-100, 1E+100, 1.1, LiteralTolerance<P>(), 4832};
    else return TSweep<float>{1E-18f, 1E+18f, 1.03f, LiteralTolerance<P>(), 2805};
}
const TSweep<double> CoarseSweep{1E-5, 1E+5, 1.1, 0.1, 242};

// The MXCSR test writes i AND 0xFF80 for i up to 65535: 0xFF80 is first
// written at i = 0xFF80, after that many calls.
constexpr long long MxcsrSettings = 65536, MxcsrSettingsBeforeTheLast = 0xFF80;

// The battery's name of the test a check belongs to; empty when it passes.
std::string StageOf(TPrecision p, TCheck c)
{
    using enum TCheck;
    switch (c) {
    case SpecialPoint1Radius: case SpecialPoint1Angle: case SpecialPoint2Radius: case SpecialPoint2Angle:
    case SpecialPoint3Radius: case SpecialPoint3Angle: case SpecialPoint4Radius: case SpecialPoint4Angle:
        return "special values";
    case CoarseSweepRadius: case CoarseSweepAngle: return "coarse range";
    case SweepRadius: case SweepAngle: return "range";
    case Overflow: return "overflow";
    case ControlWordFirstCombination: case ControlWordLastCombination: return "control word";
    case MxcsrLastSetting: return "MXCSR";
    case SmallArgumentRadius: case SmallArgumentAngle: return "small arguments";
    case EveryToleranceJustMet: break;
    }
    (void)p;
    return "";
}

// The points of the special values test, one call each.
constexpr long long SpecialPoints = 4;
// The twelve combinations of the precision and rounding lists.
constexpr long long ControlWordCombinations = 12;

long long MainSweepPerRow(TPrecision p)
{
    return DispatchPrecision(p, []<TPrecision P>(TPrecisionTag<P>) -> long long { return MainSweep<P>().PerRow; });
}

// Calls of the kernel under test that a whole stage of the battery makes,
// by the stage's name.
long long StageCalls(TPrecision p, const std::string& stage)
{
    if (stage == "special values") return SpecialPoints;
    if (stage == "range") return MainSweepPerRow(p) * MainSweepPerRow(p);
    if (stage == "coarse range") return CoarseSweep.PerRow * CoarseSweep.PerRow;
    if (stage == "overflow") return 1;
    if (stage == "control word") return ControlWordCombinations;
    if (stage == "MXCSR") return MxcsrSettings;
    if (stage == "small arguments") return 1;
    ADD_FAILURE() << "no call count for the stage " << stage;
    return 0;
}

// Calls within the check's own stage until the check stops the battery.
long long CallsWithinStage(TPrecision p, TCheck c)
{
    using enum TCheck;
    switch (c) {
    case SpecialPoint1Radius: case SpecialPoint1Angle: return 1;
    case SpecialPoint2Radius: case SpecialPoint2Angle: return 2;
    case SpecialPoint3Radius: case SpecialPoint3Angle: return 3;
    case SpecialPoint4Radius: case SpecialPoint4Angle: return 4;
    case CoarseSweepRadius: case CoarseSweepAngle: return CoarseSweep.PerRow; // the last point of the first row
    case SweepRadius: case SweepAngle: return MainSweepPerRow(p);
    case Overflow: return 1;
    case ControlWordFirstCombination: return 1;
    case ControlWordLastCombination: return ControlWordCombinations;
    case MxcsrLastSetting: return MxcsrSettingsBeforeTheLast + 1;
    case SmallArgumentRadius: case SmallArgumentAngle: return 1;
    case EveryToleranceJustMet: break;
    }
    return 0;
}

// Calls of the kernel under test until the battery stops at the check: the
// whole stages before the check's own, in the order of the battery's own
// stage table, then the calls within it. A check that passes runs them all.
long long CallsUntil(TPrecision p, TCheck c)
{
    const std::string stop = StageOf(p, c);
    long long calls = 0;
    for (const TBatteryStage& stage : BatteryStages(p)) {
        if (stage.Name == stop)
            return calls + CallsWithinStage(p, c);
        calls += StageCalls(p, stage.Name);
    }
    return calls;
}

// Builds the plan for the row: the overrides that break (or just meet) the
// checks, found on the x87 under the default control word.
template <TPrecision P>
void PlanFor(TCheck check)
{
    using T = typename TPrecisionTraits<P>::TField;
    using enum TCheck;
    plan = {};
    const bool everyEdge = check == EveryToleranceJustMet;
    const long double tolerance = LiteralTolerance<P>();
    const long double halfPi = ExtendedFromBits(0x3FFF, 0xC90FDAA22168C235ull);
    const long double pi = ExtendedFromBits(0x4000, 0xC90FDAA22168C235ull);
    const long double quarterPi = ExtendedFromBits(0x3FFE, 0xC90FDAA22168C235ull);
    auto reference = [](long double x, long double y) {
        typename TPrecisionTraits<P>::TPolar out;
        ReferenceOf<P>()({static_cast<T>(x), static_cast<T>(y)}, out);
        return std::pair<T, T>{out.Radius, out.Angle};
    };
    const T up = std::numeric_limits<T>::infinity();
    // An absolute bound on a point test; strict: points 2 and 3 reject an
    // error equal to the tolerance, point 4 and the small argument accept it.
    auto absoluteEdge = [&](T accepted, long double expected, bool strict) {
        return ToleranceEdge<T>(accepted, [=](long double v) {
            const long double e = X87Abs(v - expected);
            return strict ? !(e < tolerance) : !(e <= tolerance);
        });
    };
    auto relativeEdge = [](T accepted, long double sweepTolerance) {
        const long double r = accepted;
        return ToleranceEdge<T>(accepted, [=](long double v) { return X87Abs((r - v) / r) > sweepTolerance; });
    };
    auto side = [&](std::pair<T, T> edge) { return static_cast<long double>(everyEdge ? edge.first : edge.second); };

    // Special points 1 to 3: radius exactly 1, angles exact (Extended) or
    // within the tolerance (Double, Single).
    if (check == SpecialPoint1Radius) plan.Overrides.push_back({1, 0, std::nextafter(T(1), up), {}});
    if (check == SpecialPoint1Angle) plan.Overrides.push_back({1, 0, {}, std::numeric_limits<T>::denorm_min()});
    if (check == SpecialPoint2Radius) plan.Overrides.push_back({0, 1, std::nextafter(T(1), T(0)), {}});
    if (check == SpecialPoint3Radius) plan.Overrides.push_back({-1, 0, std::nextafter(T(1), up), {}});
    const struct { TCheck Check; long double X, Y, Expected; } axes[] = {{SpecialPoint2Angle, 0, 1, halfPi},
                                                                         {SpecialPoint3Angle, -1, 0, pi}};
    for (const auto& a : axes) {
        const T accepted = reference(a.X, a.Y).second;
        if constexpr (P == TPrecision::Extended) {
            EXPECT_EQ(static_cast<long double>(accepted), a.Expected);
            if (check == a.Check) plan.Overrides.push_back({a.X, a.Y, {}, std::nextafter(accepted, up)});
        } else if (check == a.Check || everyEdge) {
            plan.Overrides.push_back({a.X, a.Y, {}, side(absoluteEdge(accepted, a.Expected, true))});
        }
    }
    // Point 4 and the small argument: radius and angle each within the tolerance.
    const struct { TCheck Radius, Angle; long double X, Y, Root; } pairs[] = {
        {SpecialPoint4Radius, SpecialPoint4Angle, 1, 1, X87Sqrt(2.0L)},
        {SmallArgumentRadius, SmallArgumentAngle, 0.5L, 0.5L, X87Sqrt(0.5L)}};
    for (const auto& q : pairs) {
        const auto [radius, angle] = reference(q.X, q.Y);
        TOverride o{q.X, q.Y, {}, {}};
        if (check == q.Radius || everyEdge) o.Radius = side(absoluteEdge(radius, q.Root, false));
        if (check == q.Angle || everyEdge) o.Angle = side(absoluteEdge(angle, quarterPi, false));
        plan.Overrides.push_back(o);
    }
    // The sweeps: relative errors at the last X of the first row.
    auto sweepPoint = [&](const TSweep<T>& sweep, TCheck radiusCheck, TCheck angleCheck) {
        const T x = sweep.LastX();
        const auto [radius, angle] = reference(x, sweep.Start);
        TOverride o{x, sweep.Start, {}, {}};
        if (check == radiusCheck || everyEdge) o.Radius = side(relativeEdge(radius, sweep.Tolerance));
        if (check == angleCheck || everyEdge) o.Angle = side(relativeEdge(angle, sweep.Tolerance));
        plan.Overrides.push_back(o);
    };
    sweepPoint(MainSweep<P>(), SweepRadius, SweepAngle);
    if constexpr (P == TPrecision::Double)
        sweepPoint(CoarseSweep, CoarseSweepRadius, CoarseSweepAngle);

    plan.ReturnsOnOverflowInput = check == Overflow;
    if (check == ControlWordFirstCombination) plan.FlipsRoundingUnder = TwelveControlWords().front();
    if (check == ControlWordLastCombination) plan.FlipsRoundingUnder = TwelveControlWords().back();
    plan.ChangesMxcsrUnderLastSetting = check == MxcsrLastSetting;
    TPrecisionTraits<P>::Slot() = PlannedFake<P>;
}

struct TBrokenCheckCase {
    TPrecision Precision;
    TCheck Check;
    const char* Verdict;
    std::size_t Pauses;
};

// Failure messages name the row as the test name does.
void PrintTo(const TBrokenCheckCase& c, std::ostream* os)
{
    *os << PrecisionText(c.Precision) << "_" << CheckName(c.Check) << " (" << c.Verdict << ", " << c.Pauses << " pauses)";
}

class BrokenCheck : public ::testing::TestWithParam<TBrokenCheckCase> {};

TEST_P(BrokenCheck, VerdictPausesAndCallsShowWhereTheBatteryStopped)
{
    const TBrokenCheckCase& c = GetParam();
    TTestCore core;
    const uint32_t mxcsr = ReadMXCSR();
    DispatchPrecision(c.Precision, [&c]<TPrecision P>(TPrecisionTag<P>) { PlanFor<P>(c.Check); });
    core.ValidateButtonClick(c.Precision);
    BuiltIns().Bind(c.Precision, 0);
    ASSERT_EQ(core.Report.Count(), 1);
    EXPECT_EQ(LastField(core.Report.Get(0)), c.Verdict);
    EXPECT_EQ(core.ValidationEdit.Color, std::string(c.Verdict) == "Passed" ? TColor::Green : TColor::Red);
    EXPECT_EQ(core.Pauses.size(), c.Pauses);
    EXPECT_EQ(plan.Calls, CallsUntil(c.Precision, c.Check));
    // The field's tooltip names the test the battery stopped in, and the
    // battery's own table has that test.
    const std::string stage = StageOf(c.Precision, c.Check);
    if (stage.empty()) {
        EXPECT_EQ(core.ValidationEdit.Hint, "");
    } else {
        EXPECT_EQ(core.ValidationEdit.Hint.rfind("the " + stage + " test", 0), 0u) << core.ValidationEdit.Hint;
        const auto stages = BatteryStages(c.Precision);
        EXPECT_TRUE(std::any_of(stages.begin(), stages.end(), [&](const TBatteryStage& s) { return s.Name == stage; }));
    }
    // Whatever the fake did, the lists and the control word are the user's again.
    EXPECT_EQ(core.Set8087PrecisionRadioGroup.ItemIndex(), 2);
    EXPECT_EQ(core.SetRoundModeRadioGroup.ItemIndex(), 0);
    EXPECT_EQ(ReadX87ControlWord(), X87StartControlWord);
    EXPECT_EQ(ReadMXCSR() & ~0x3Fu, mxcsr & ~0x3Fu);
    EXPECT_TRUE(X87StackEmpty());
}

constexpr TPrecision E = TPrecision::Extended, D = TPrecision::Double, S = TPrecision::Single;
using enum TCheck;
const TBrokenCheckCase BrokenChecks[] = {
    {E, SpecialPoint1Radius, "Failed", 0},        {E, SpecialPoint1Angle, "Failed", 0},
    {E, SpecialPoint2Radius, "Failed", 0},        {E, SpecialPoint2Angle, "Failed", 0},
    {E, SpecialPoint3Radius, "Failed", 0},        {E, SpecialPoint3Angle, "Failed", 0},
    {E, SpecialPoint4Radius, "Failed", 0},        {E, SpecialPoint4Angle, "Failed", 0},
    {E, SweepRadius, "Failed", 0},                {E, SweepAngle, "Failed", 0},
    {E, Overflow, "Failed", 0},                   {E, ControlWordFirstCombination, "Failed", 1},
    {E, ControlWordLastCombination, "Failed", 12}, {E, MxcsrLastSetting, "Failed", 12},
    {E, SmallArgumentRadius, "Failed", 12},       {E, SmallArgumentAngle, "Failed", 12},
    {E, EveryToleranceJustMet, "Passed", 12},

    {D, SpecialPoint1Radius, "Failed", 0},        {D, SpecialPoint1Angle, "Failed", 0},
    {D, SpecialPoint2Radius, "Failed", 0},        {D, SpecialPoint2Angle, "Failed", 0},
    {D, SpecialPoint3Radius, "Failed", 0},        {D, SpecialPoint3Angle, "Failed", 0},
    {D, SpecialPoint4Radius, "Failed", 0},        {D, SpecialPoint4Angle, "Failed", 0},
    {D, CoarseSweepRadius, "Failed", 0},          {D, CoarseSweepAngle, "Failed", 0},
    {D, Overflow, "Failed", 0},                   {D, ControlWordFirstCombination, "Failed", 1},
    {D, ControlWordLastCombination, "Failed", 12}, {D, MxcsrLastSetting, "Failed", 12},
    {D, SweepRadius, "Failed", 12},               {D, SweepAngle, "Failed", 12},
    {D, SmallArgumentRadius, "Failed", 12},       {D, SmallArgumentAngle, "Failed", 12},
    {D, EveryToleranceJustMet, "Passed", 12},

    {S, SpecialPoint1Radius, "Failed", 0},        {S, SpecialPoint1Angle, "Failed", 0},
    {S, SpecialPoint2Radius, "Failed", 0},        {S, SpecialPoint2Angle, "Failed", 0},
    {S, SpecialPoint3Radius, "Failed", 0},        {S, SpecialPoint3Angle, "Failed", 0},
    {S, SpecialPoint4Radius, "Failed", 0},        {S, SpecialPoint4Angle, "Failed", 0},
    {S, SweepRadius, "Failed", 0},                {S, SweepAngle, "Failed", 0},
    {S, Overflow, "Failed", 0},                   {S, ControlWordFirstCombination, "Failed", 1},
    {S, ControlWordLastCombination, "Failed", 12}, {S, MxcsrLastSetting, "Failed", 12},
    {S, SmallArgumentRadius, "Failed", 12},       {S, SmallArgumentAngle, "Failed", 12},
    {S, EveryToleranceJustMet, "Passed", 12},
};

INSTANTIATE_TEST_SUITE_P(AllPrecisions, BrokenCheck, ::testing::ValuesIn(BrokenChecks), [](const auto& info) {
    return std::string(PrecisionText(info.param.Precision)) + "_" + CheckName(info.param.Check);
});
} // namespace
