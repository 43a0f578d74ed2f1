// "Benchmark Extended", "Benchmark Double", "Benchmark Single" and their drivers.
#include "core/MainCore.h"

#include "core/KernelCommands.h"
#include "report/ReportFields.h"

namespace r2p {

// Measures and reports: a run whose line cannot be reported becomes a
// failure line instead.
void TMainCore::Benchmark(TPrecision precision)
{
    const int item = SelectionGroup(precision).ItemIndex();
    host_->OnKernelRunStart(precision, item);
    const TBenchmarkRunRecord run =
        BenchmarkKernel(*catalogue_, {precision, item}, [this](TTiming timing, TPrecision p) { return host_->Bench(timing, p); });
    if (run.Failed && StopRequested() && !run.Fault.empty())
        return; // a stop ended the kernel's worker: no line
    if (run.Failed) {
        ReportBenchmarkFailure(run, true);
        return;
    }
    bool lineAppended = false;
    try {
        AddBenchmarkLine(run);
        lineAppended = true;
        ReportBenchmarkRun(run);
    } catch (const EKernelFault& e) {
        // A run whose line is in already has been observed.
        ReportBenchmarkFailure(FailedBenchmarkRun(run, e.what()), !lineAppended);
    } catch (...) {
        ReportBenchmarkFailure(FailedBenchmarkRun(run, {}), !lineAppended);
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
        if (const auto kernel = LoadedKernelAt(*catalogue_, run.Precision, run.Item))
            host_->OnKernelFault(FloatStateChangeMessage(*kernel, run.FloatStateChange));
    RunSpreadAnalysis(ArrangeReportAfterBenchmark, &TMainCore::ShowMaxSpread);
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
