// The benchmark drivers and their lines, and the batch commands' orders, on
// a fake host and once on the real timing engine.
#include "FakeHost.h"
#include "KernelTestSupport.h"
#include "bench/BenchDataSets.h"
#include "core/MainCore.h"
#include "report/ReportFields.h"
#include "report/SpreadAnalysis.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <variant>

using namespace r2p;

namespace {
// A core whose timings are scripted.
struct TBenchCore : TMainCore {
    std::deque<std::variant<uint32_t, std::string>> scores;
    std::vector<std::pair<TPrecision, int>> runs;
    TFakeHost host;
    TBenchCore()
    {
        SetHost(host);
        host.Fake.Pause = [](int) {};
        auto next = [this](TPrecision) {
            if (scores.empty()) return TBenchMeasurement{40, {}, 1, 1};
            auto s = scores.front();
            scores.pop_front();
            if (auto* message = std::get_if<std::string>(&s)) throw std::runtime_error(*message);
            return TBenchMeasurement{std::get<uint32_t>(s), {}, 1, 1};
        };
        host.Fake.Bench[TTiming::Bench1] = next;
        host.Fake.Bench[TTiming::Bench2] = next;
        host.Fake.RaisePriority = [] { return TPriorityRaise::Raised; };
        host.Fake.OnBenchmarkRun = [this](const TBenchmarkRunRecord& r) { runs.emplace_back(r.Precision, r.Item); };
        FormCreate();
    }
};

TEST(BenchmarkDriver, ResultLineRuntimeAndSpread)
{
    TBenchCore core;
    core.DoubleFunctionSelectionRadioGroup.SetItemIndex(3);
    core.scores = {41u, 39u};
    core.BenchmarkDoubleButtonClick();
    ASSERT_EQ(core.Report.Count(), 1);
    EXPECT_EQ(core.Report.Get(0), "RectToPol_WEV_IA32\tDouble\t" + CurrentAlignmentDigit(TPrecision::Double) + "\t41\t39\t80");
    EXPECT_EQ(core.RuntimeEdit.Text, "80");
    EXPECT_EQ(core.BenchmarkDoubleButton.Caption, "Benchmark Double");
    core.scores = {50u, 54u};
    core.BenchmarkDoubleButtonClick();
    EXPECT_EQ(LastField(core.Report.Get(0)), "80"); // ordered by runtime
    EXPECT_EQ(LastField(core.Report.Get(1)), "104");
    EXPECT_EQ(core.MaxSpreadBenchPercentageEdit.Text, "26.1");
    EXPECT_EQ(core.MaxSpreadBenchPercentageEdit.Color, TColor::Red);
    core.scores = {0u, 0u};
    core.BenchmarkSingleButtonClick();
    EXPECT_EQ(core.Report.Get(2), "RegtToPolMQSPas1\tSingle\t" + CurrentAlignmentDigit(TPrecision::Single) + "\t0\t0\t0");
}

TEST(BenchmarkDriver, FailureLineKeepsRuntimeAndOrder)
{
    TBenchCore core;
    core.scores = {60u, 60u};
    core.BenchmarkExtendedButtonClick();
    core.scores = {10u, 10u};
    core.BenchmarkSingleButtonClick();
    const auto before = core.Report.Lines();
    core.scores = {41u, std::string("QueryPerformanceCounter failed")};
    core.BenchmarkDoubleButtonClick();
    ASSERT_EQ(core.Report.Count(), 3);
    EXPECT_EQ(std::vector<std::string>(core.Report.Lines().begin(), core.Report.Lines().begin() + 2), before);
    EXPECT_EQ(core.Report.Get(2), "RegtToPolMQSPas1\tDouble\t" + CurrentAlignmentDigit(TPrecision::Double) + "\tFailed\t9999\t9999");
    EXPECT_EQ(core.RuntimeEdit.Text, "20");
    EXPECT_EQ(core.BenchmarkDoubleButton.Caption, "Benchmark Double");
}

// The class the core keeps is the one the maximum-spread field's colour
// shows, also where no new analysis ran (a failure line, one line only) and
// after Clear: the command line prints the class from it.
TEST(BenchmarkDriver, MaxSpreadFoundIsWhatTheSpreadFieldShows)
{
    TBenchCore core;
    core.DoubleFunctionSelectionRadioGroup.SetItemIndex(0);
    struct TStep {
        std::vector<std::variant<uint32_t, std::string>> Scores; // empty: Clear
        TSpreadClass Class;
        TColor Colour;
        const char* Percent;
    };
    const TStep steps[] = {
        {{41u, 39u}, TSpreadClass::None, TColor::InfoBk, ""},                          // one line: no analysis
        {{50u, 54u}, TSpreadClass::Red, TColor::Red, "26.1"},                          // 80 and 104
        {{41u, std::string("QueryPerformanceCounter failed")}, TSpreadClass::Red, TColor::Red, "26.1"}, // kept
        {{}, TSpreadClass::None, TColor::InfoBk, ""},                                  // Clear
        {{40u, 40u}, TSpreadClass::None, TColor::InfoBk, ""},                          // one line again
        {{40u, 41u}, TSpreadClass::Green, TColor::Green, "1.2"},                       // 80 and 81
        {{41u, 42u}, TSpreadClass::Yellow, TColor::Yellow, "3.7"},                     // 80 and 83
    };
    for (const TStep& step : steps) {
        if (step.Scores.empty()) {
            core.ClearButtonClick();
        } else {
            core.scores.assign(step.Scores.begin(), step.Scores.end());
            core.BenchmarkDoubleButtonClick();
        }
        SCOPED_TRACE(step.Percent);
        EXPECT_EQ(core.MaxSpreadFound.Class, step.Class);
        EXPECT_EQ(core.MaxSpreadBenchPercentageEdit.Color, step.Colour);
        EXPECT_EQ(core.MaxSpreadBenchPercentageEdit.Text, step.Percent);
        EXPECT_EQ(core.MaxSpreadFound.PercentText, step.Percent);
    }
}

TEST(BenchmarkDriver, SucceedsWhenTheReportHoldsValidationLines)
{
    TBenchCore core;
    core.Report.Add("RegtToPolMQSPas1\tDouble\t0\tPassed");
    core.scores = {41u, 39u};
    core.BenchmarkDoubleButtonClick();
    ASSERT_EQ(core.Report.Count(), 2);
    EXPECT_EQ(LastField(core.Report.Get(0)), "80");
    EXPECT_EQ(LastField(core.Report.Get(1)), "Passed");
    // A verdict is no runtime: it makes no pair with the result.
    EXPECT_EQ(core.MaxSpreadBenchPercentageEdit.Text, "");
    EXPECT_EQ(core.MaxSpreadBenchPercentageEdit.Color, TColor::InfoBk);
    core.scores = {50u, 54u};
    core.BenchmarkDoubleButtonClick();
    EXPECT_EQ(core.MaxSpreadBenchPercentageEdit.Text, "26.1");
    EXPECT_EQ(core.FunctionNameEdit.Text, "RegtToPolMQSPas1Double");
}

TEST(BatchCommands, BenchTestRunsTheFixedOrder)
{
    TBenchCore core;
    int starts = 0;
    core.host.Fake.OnKernelRunStart = [&](TPrecision, int) { ++starts; };
    core.BenchTestButtonClick();
    ASSERT_EQ(core.runs.size(), 121u);
    EXPECT_EQ(starts, 121);
    std::vector<std::pair<TPrecision, int>> expected = {{TPrecision::Extended, 0}, {TPrecision::Double, 0}, {TPrecision::Single, 0}};
    for (TPrecision p : AllPrecisions)
        for (int k = 0; k < static_cast<int>(BuiltIns().Names(p).size()); ++k)
            expected.emplace_back(p, k);
    for (TPrecision p : {TPrecision::Single, TPrecision::Double, TPrecision::Extended}) {
        const int n = static_cast<int>(BuiltIns().Names(p).size());
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j)
                expected.emplace_back(p, j);
            expected.emplace_back(p, i);
        }
    }
    EXPECT_EQ(core.runs, expected);
    EXPECT_EQ(core.Report.Count(), 121);
    EXPECT_EQ(core.BenchTestButton.Caption, "Bench Test");
    EXPECT_EQ(core.ExtendedFunctionSelectionRadioGroup.ItemIndex(), 4);
    EXPECT_EQ(core.SingleFunctionSelectionRadioGroup.ItemIndex(), 5);
    EXPECT_EQ(PrecisionField(core.Report.Get(0)), "Extended");
    EXPECT_EQ(PrecisionField(core.Report.Get(120)), "Single");
}

TEST(BatchCommands, PriorityRaiseRefusedGoesOnFailedStops)
{
    TBenchCore core;
    int refusals = 0;
    core.host.Fake.OnPriorityRefused = [&] { ++refusals; };
    core.host.Fake.RaisePriority = [] { return TPriorityRaise::PermissionDenied; };
    core.BenchmarkAllButtonClick();
    EXPECT_EQ(refusals, 1);
    EXPECT_EQ(core.Report.Count(), 16);
    EXPECT_EQ(core.BenchmarkAllButton.Caption, "Benchmark All");

    core.host.Fake.RaisePriority = [] { return TPriorityRaise::Failed; };
    core.Report.Clear();
    core.ExtendedFunctionSelectionRadioGroup.SetItemIndex(1);
    try {
        core.BenchmarkAllButtonClick();
        FAIL();
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "SetThreadPriority to THREAD_PRIORITY_HIGHEST failed");
    }
    EXPECT_EQ(core.Report.Count(), 0);
    EXPECT_EQ(core.ExtendedFunctionSelectionRadioGroup.ItemIndex(), 1);
    EXPECT_EQ(core.BenchmarkAllButton.Caption, "Benchmark All");
    // Inside "Bench Test": three lines, then the caption stays "Running".
    EXPECT_THROW(core.BenchTestButtonClick(), std::runtime_error);
    EXPECT_EQ(core.Report.Count(), 3);
    EXPECT_EQ(core.BenchTestButton.Caption, "Running");
}

TEST(BatchCommands, ValidateAllEndsOnTheLastItems)
{
    TBenchCore core;
    for (TPrecision p : AllPrecisions)
        core.SelectionGroup(p).SetItemIndex(3);
    // The observers a command line uses to show progress and each verdict as
    // it is made: a start before each kernel's run, the line once appended.
    std::vector<std::string> events;
    core.host.Fake.OnKernelRunStart = [&](TPrecision p, int item) {
        events.push_back(std::string("start ") + PrecisionText(p) + " " + std::to_string(item));
    };
    core.host.Fake.OnValidationRun = [&](const TValidationRunRecord& r) {
        EXPECT_EQ(r.Line, core.Report.Get(core.Report.Count() - 1));
        EXPECT_EQ(r.Passed, LastField(r.Line) == "Passed");
        events.push_back(std::string("verdict ") + PrecisionText(r.Precision) + " " + std::to_string(r.Item));
    };
    core.ValidateAllButtonClick();
    std::vector<std::string> expected;
    for (TPrecision p : AllPrecisions)
        for (int k = 0; k < static_cast<int>(BuiltIns().Names(p).size()); ++k)
            for (const char* event : {"start ", "verdict "})
                expected.push_back(event + std::string(PrecisionText(p)) + " " + std::to_string(k));
    EXPECT_EQ(events, expected);
    ASSERT_EQ(core.Report.Count(), 16);
    EXPECT_EQ(PrecisionField(core.Report.Get(0)), "Extended");
    EXPECT_EQ(core.ExtendedFunctionSelectionRadioGroup.ItemIndex(), 4);
    EXPECT_EQ(core.DoubleFunctionSelectionRadioGroup.ItemIndex(), 4);
    EXPECT_EQ(core.SingleFunctionSelectionRadioGroup.ItemIndex(), 5);
    EXPECT_EQ(core.ValidateAllButton.Caption, "Validate All");
    for (const auto& line : core.Report.Lines())
        EXPECT_EQ(LastField(line), "Passed") << line;
}

TEST(RealTiming, OneBenchmarkOfEachPrecisionWritesAResultLine)
{
    TFakeHost host;
    host.Fake.RaisePriority = [] { return TPriorityRaise::Raised; };
    TMainCore core;
    core.SetHost(host);
    core.FormCreate();
    core.BenchmarkExtendedButtonClick();
    core.BenchmarkDoubleButtonClick();
    core.BenchmarkSingleButtonClick();
    ASSERT_EQ(core.Report.Count(), 3);
    for (const auto& line : core.Report.Lines()) {
        const auto runtime = DecimalToDouble(LastField(line));
        ASSERT_TRUE(runtime) << line;
        EXPECT_GT(*runtime, 0) << line;
        EXPECT_LT(*runtime, 9999) << line;
    }
    ReleaseBenchDataSets();
}
} // namespace
