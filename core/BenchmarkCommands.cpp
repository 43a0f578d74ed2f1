// "Benchmark Extended", "Benchmark Double", "Benchmark Single" and their drivers.
#include "core/MainCore.h"

#include "isolation/KernelWorker.h"
#include "report/ReportFields.h"
#include "report/ReportLines.h"

#include <string>

namespace r2p {

namespace {
// The fields a benchmark line starts with: the kernel's name, its
// precision, its alignment digit.
struct TKernelFields {
    std::string Name, Precision, Digit;
};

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

// The record of a run that failed and its failure line.
TBenchmarkRunRecord FailedRunRecord(TPrecision precision, int item, const TKernelFields& kernel, std::string fault)
{
    return {.Precision = precision,
            .Item = item,
            .Line = JoinReportFields(
                {kernel.Name, kernel.Precision, kernel.Digit, FailedVerdict, FailureScore, FailureScore}),
            .Failed = true,
            .Fault = std::move(fault)};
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
} // namespace

// Measures, builds the line, reports: whatever fails on the way becomes the
// failure line instead.
void TMainCore::Benchmark(TPrecision precision)
{
    const int item = SelectionGroup(precision).ItemIndex();
    host_->OnKernelRunStart(precision, item);
    const TKernelFields kernel{SelectionGroup(precision).Text(), PrecisionText(precision),
                               CurrentAlignmentDigit(precision)};
    bool lineAppended = false;
    try {
        TPerTiming<TBenchMeasurement> measured;
        for (const TTiming timing : AllTimings)
            measured[timing] = host_->Bench(timing, precision);
        const TBenchmarkRunRecord run = MeasuredRunRecord(precision, item, kernel, measured);
        AddBenchmarkLine(run);
        lineAppended = true;
        ReportBenchmarkRun(run);
    } catch (...) {
        // A run whose line is in already has been observed.
        ReportBenchmarkFailure(FailedRunRecord(precision, item, kernel, FaultOfHandledException()), !lineAppended);
    }
}

void TMainCore::AddBenchmarkLine(const TBenchmarkRunRecord& run)
{
    RuntimeEdit.Text = LastField(run.Line);
    Report.Add(run.Line);
}

void TMainCore::ReportBenchmarkRun(const TBenchmarkRunRecord& run)
{
    host_->OnBenchmarkRun(run);
    if (!run.FloatStateChange.empty())
        if (const auto kernel = LoadedKernelAt(run.Precision, run.Item))
            host_->OnKernelFault(KernelSubject(*kernel) + ": changed the floating-point state in its benchmark run (" +
                                 run.FloatStateChange + "); its figures were measured under that state");
    SortReportByPrecision();
    SortReportByRuntime();
    ComputeMaxSpread();
}

void TMainCore::ReportBenchmarkFailure(const TBenchmarkRunRecord& failure, bool observe)
{
    // A loaded kernel's fault stays with its line, for the report's tooltip.
    Report.Add(failure.Line, failure.Fault);
    if (observe)
        host_->OnBenchmarkRun(failure);
    if (!failure.Fault.empty())
        host_->OnKernelFault(failure.Fault);
}

TRunSample RunSampleOf(const TBenchmarkRunRecord& record)
{
    TRunSample sample{.Kernel = {record.Precision, record.Item}, .Failed = record.Failed};
    for (const TTiming timing : AllTimings)
        sample.Timings[timing] = {record.Timings[timing].Score, record.Timings[timing].NanosecondsPerPoint};
    return sample;
}

void TMainCore::BenchmarkExtended() { Benchmark(TPrecision::Extended); }
void TMainCore::BenchmarkDouble() { Benchmark(TPrecision::Double); }
void TMainCore::BenchmarkSingle() { Benchmark(TPrecision::Single); }

void TMainCore::BenchmarkButton(TPrecision precision)
{
    TButtonState& button = this->*ControlsOf(precision).BenchmarkButton;
    button.Caption = RunningCaption;
    Benchmark(precision);
    button.Caption = ControlsOf(precision).BenchmarkCaption;
}

void TMainCore::BenchmarkExtendedButtonClick()
{
    Log("BenchmarkExtendedButtonClick");
    BenchmarkButton(TPrecision::Extended);
}

void TMainCore::BenchmarkDoubleButtonClick()
{
    Log("BenchmarkDoubleButtonClick");
    BenchmarkButton(TPrecision::Double);
}

void TMainCore::BenchmarkSingleButtonClick()
{
    Log("BenchmarkSingleButtonClick");
    BenchmarkButton(TPrecision::Single);
}

void TMainCore::BenchmarkButtonClick(TPrecision precision)
{
    (this->*ControlsOf(precision).BenchmarkClick)();
}

} // namespace r2p
