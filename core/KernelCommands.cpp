#include "core/KernelCommands.h"

#include "bench/BenchDataSets.h"
#include "isolation/IsolatedRuns.h"
#include "platform/CpuFeatures.h"
#include "platform/FloatEnvironment.h"
#include "report/ReportFields.h"
#include "report/ReportOrdering.h"

#include <stdexcept>
#include <utility>

namespace r2p {

namespace {
constexpr int StoredPrecisionItem = 2; // "Extended", matching the start-up control word

// The fields a result line starts with: the kernel's name, its precision,
// its alignment digit.
struct TKernelFields {
    std::string Name, Precision, Digit;
};

// The kernel of a list entry in its precision's slot: bound unless it is
// already, an item off the list leaving the slot as it is. Its fields name
// the entry ("" for an item off the list) and the slot's kernel's digit.
TKernelFields BindForCommand(const TCatalogue& catalogue, TKernelRef kernel)
{
    const auto names = catalogue.Names(kernel.Precision);
    const bool listed = kernel.Item >= 0 && kernel.Item < static_cast<int>(names.size());
    if (listed && BoundIndex(kernel.Precision) != kernel.Item)
        catalogue.Bind(kernel.Precision, kernel.Item);
    return {listed ? names[static_cast<std::size_t>(kernel.Item)] : "", PrecisionText(kernel.Precision),
            CurrentAlignmentDigit(kernel.Precision)};
}

// Inside a handler: for a loaded kernel that failed in its worker, what its
// fault was; empty for any other exception, whose message is not shown.
std::string FaultOfHandledException()
{
    try {
        throw;
    } catch (const EKernelFault& e) {
        return e.what();
    } catch (...) {
        return {};
    }
}

// The record of a run that failed, with its failure line.
TBenchmarkRunRecord FailedRun(TPrecision precision, int item, const TKernelFields& kernel, std::string fault)
{
    return {.Precision = precision,
            .Item = item,
            .Line = JoinReportFields({kernel.Name, kernel.Precision, kernel.Digit, FailedVerdict, FailureScore, FailureScore}),
            .Failed = true,
            .Fault = std::move(fault)};
}

// The record of a measured run and its line. The line has the fixed fields
// of the report: the Bench1 and Bench2 scores and their runtime, summed in
// 32 bits as the runtime field holds it.
TBenchmarkRunRecord MeasuredRunRecord(TPrecision precision, int item, const TKernelFields& kernel,
                                      const TPerTiming<TBenchMeasurement>& measured)
{
    const uint32_t score1 = measured[TTiming::Bench1].Score, score2 = measured[TTiming::Bench2].Score;
    const uint32_t runtime = score1 + score2;
    TBenchmarkRunRecord run{.Precision = precision,
                            .Item = item,
                            .Line = JoinReportFields({kernel.Name, kernel.Precision, kernel.Digit,
                                                      std::to_string(score1), std::to_string(score2),
                                                      std::to_string(runtime)}),
                            .Failed = false};
    for (const TTiming timing : AllTimings) {
        const TBenchMeasurement& m = measured[timing];
        run.Timings[timing] = {.NanosecondsPerPoint = m.NanosecondsPerPoint(),
                               .Score = m.Score,
                               .InvoluntarySwitches = m.InvoluntarySwitches(),
                               .CpuShare = m.CpuShare(),
                               .RunsNanosecondsPerPoint = m.RunNanosecondsPerPoint()};
        run.Shared = run.Shared || m.Shared();
        if (run.FloatStateChange.empty())
            run.FloatStateChange = m.FloatStateChange;
    }
    return run;
}

// Measures every timing and builds the line; a failure anywhere gives the
// failure line instead.
TBenchmarkRunRecord Benchmark(TPrecision precision, int item, const TKernelFields& kernel, const TBenchTiming& timing)
{
    try {
        TPerTiming<TBenchMeasurement> measured;
        for (const TTiming t : AllTimings)
            measured[t] = timing(t, precision);
        return MeasuredRunRecord(precision, item, kernel, measured);
    } catch (...) {
        return FailedRun(precision, item, kernel, FaultOfHandledException());
    }
}
} // namespace

void PrepareKernelCommands()
{
    DetectCPUFeatures();
    CreateBenchDataSets();
}

TRadioGroupState PrecisionControlList()
{
    return {"Set 8087 CW - Precision", {"Single", "Double", "Extended"}, StoredPrecisionItem};
}

TRadioGroupState RoundingControlList() { return {"Set Round Mode", {"rmNearest", "rmDown", "rmUp", "rmTruncate"}, 0}; }

void ApplyPrecisionControlItem(int item)
{
    if (item >= 0 && item < static_cast<int>(std::size(PrecisionControlOfItem)))
        SetX87Precision(PrecisionControlOfItem[item]);
}

void ApplyRoundingControlItem(int item)
{
    if (item >= 0 && item < static_cast<int>(std::size(RoundingControlOfItem)))
        SetX87Rounding(RoundingControlOfItem[item]);
}

TSelectionListRef SelectionListOf(TRadioGroupState& list)
{
    return {[&list] { return list.ItemIndex(); }, [&list] { return list.Count(); },
            [&list](int i) { list.SetItemIndex(i); }};
}

TValidationRunRecord ValidateKernel(const TCatalogue& catalogue, TKernelRef kernel, const TControlWordTestHost& host)
{
    TValidationRunRecord run{kernel.Precision, kernel.Item, {}, false};
    if (const char* source = catalogue.Source(kernel.Precision, kernel.Item))
        run.Source = source;
    TKernelFields fields{"", PrecisionText(kernel.Precision), ""};
    try {
        fields = BindForCommand(catalogue, kernel);
        run.Passed = RunValidation(kernel.Precision, host, &run.Failure);
    } catch (const EKernelFault& fault) {
        // A loaded kernel that failed in its worker: a failed run that says what happened.
        run.Passed = false;
        run.Fault = fault.what();
    } catch (...) {
        // Any exception ends the run as a failed one; its message is not shown.
        run.Passed = false;
    }
    if (run.Passed)
        run.Failure = {};
    run.Line = JoinReportFields({fields.Name, fields.Precision, fields.Digit, run.Passed ? PassedVerdict : FailedVerdict});
    return run;
}

TBenchMeasurement MeasureSlot(TTiming timing, TPrecision precision) { return MeasureCurrentKernel(precision, timing); }

TBenchmarkRunRecord BenchmarkKernel(const TCatalogue& catalogue, TKernelRef kernel, const TBenchTiming& timing)
{
    TKernelFields fields{"", PrecisionText(kernel.Precision), ""};
    try {
        fields = BindForCommand(catalogue, kernel);
    } catch (...) {
        return FailedRun(kernel.Precision, kernel.Item, fields, FaultOfHandledException());
    }
    return Benchmark(kernel.Precision, kernel.Item, fields, timing);
}

TBenchmarkRunRecord BenchmarkKernel(const TKernelId& kernel, int item, const TBenchTiming& timing)
{
    return Benchmark(kernel.Precision, item, {kernel.Name, PrecisionText(kernel.Precision), kernel.AlignmentDigit},
                     timing);
}

TBenchmarkRunRecord FailedBenchmarkRun(const TBenchmarkRunRecord& run, std::string fault)
{
    std::vector<std::string> fields = SplitReportLine(run.Line).Fields;
    fields.resize(3);
    return FailedRun(run.Precision, run.Item, {fields[0], fields[1], fields[2]}, std::move(fault));
}

TSpreadResult ArrangeReportAfterBenchmark(TReportLines& report, const TSpreadObserver& observer)
{
    SortReportByPrecision(report);
    SortReportByRuntime(report);
    return ComputeMaxSpread(report, observer);
}

std::string FloatStateChangeMessage(const TKernelId& kernel, const std::string& change)
{
    return KernelSubject(kernel) + ": changed the floating-point state in its benchmark run (" + change +
           "); its figures were measured under that state";
}

void RaiseBatchPriority(TPriorityRaise outcome, const std::function<void()>& onRefused)
{
    switch (outcome) {
    case TPriorityRaise::Raised: break;
    case TPriorityRaise::PermissionDenied:
        // An ordinary user may not raise priority: run at the current one.
        if (onRefused)
            onRefused();
        break;
    case TPriorityRaise::Failed: throw std::runtime_error("SetThreadPriority to THREAD_PRIORITY_HIGHEST failed");
    }
}

std::vector<TKernelRef> ListOrder(const TCatalogue& catalogue, TPrecision precision)
{
    std::vector<TKernelRef> order;
    const int n = catalogue.Size(precision);
    for (int k = 0; k < n; ++k)
        order.push_back({precision, k});
    return order;
}

std::vector<TKernelRef> EveryListOrder(const TCatalogue& catalogue)
{
    std::vector<TKernelRef> order;
    for (const TPrecision p : AllPrecisions)
        for (const TKernelRef& k : ListOrder(catalogue, p))
            order.push_back(k);
    return order;
}

std::vector<TKernelRef> BenchTestRounds(const TCatalogue& catalogue, TPrecision precision)
{
    std::vector<TKernelRef> order;
    const std::vector<TKernelRef> list = ListOrder(catalogue, precision);
    for (const TKernelRef& own : list) {
        order.insert(order.end(), list.begin(), list.end());
        order.push_back(own);
    }
    return order;
}

int BenchTestRunCount(const TCatalogue& catalogue)
{
    std::size_t runs = std::size(AllPrecisions) + EveryListOrder(catalogue).size();
    for (const TPrecision list : BenchTestRoundLists)
        runs += BenchTestRounds(catalogue, list).size();
    return static_cast<int>(runs);
}

} // namespace r2p
