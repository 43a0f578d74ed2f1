// "Benchmark Extended", "Benchmark Double", "Benchmark Single" and their drivers.
#include "app/MainCore.h"

#include "isolation/KernelWorker.h"
#include "report/ReportLines.h"

#include <string>

void TMainFormCore::Benchmark(TPrecision precision)
{
    const int item = SelectionGroup(precision).ItemIndex();
    host_->OnKernelRunStart(precision, item);
    const std::string name = SelectionGroup(precision).Text();
    const std::string digit = CurrentAlignmentDigit(precision);
    TBenchmarkRunRecord record{precision, item, {}, false, 0, 0, 0, 0, 0, 0, 0, 0, false};
    bool lineAppended = false;
    try {
        const TBenchMeasurement b1 = host_->Bench1(precision);
        const TBenchMeasurement b2 = host_->Bench2(precision);
        record.Bench1NanosecondsPerPoint = b1.NanosecondsPerPoint();
        record.Bench2NanosecondsPerPoint = b2.NanosecondsPerPoint();
        record.Bench1Score = b1.Score;
        record.Bench2Score = b2.Score;
        record.Bench1InvoluntarySwitches = b1.InvoluntarySwitches();
        record.Bench2InvoluntarySwitches = b2.InvoluntarySwitches();
        record.Bench1CpuShare = b1.CpuShare();
        record.Bench2CpuShare = b2.CpuShare();
        record.Shared = b1.Shared() || b2.Shared();
        record.FloatStateChange = b1.FloatStateChange.empty() ? b2.FloatStateChange : b1.FloatStateChange;
        record.Bench1RunsNanosecondsPerPoint = b1.RunNanosecondsPerPoint();
        record.Bench2RunsNanosecondsPerPoint = b2.RunNanosecondsPerPoint();
        const uint32_t runtime = b1.Score + b2.Score;
        RuntimeEdit.Text = std::to_string(runtime);
        record.Line = JoinReportFields({name, PrecisionText(precision), digit, std::to_string(b1.Score),
                                        std::to_string(b2.Score), std::to_string(runtime)});
        Report.Add(record.Line);
        lineAppended = true;
        host_->OnBenchmarkRun(record);
        if (!record.FloatStateChange.empty())
            if (const auto kernel = LoadedKernelAt(precision, item))
                host_->OnKernelFault(KernelSubject(*kernel) + ": changed the floating-point state in its benchmark run (" +
                                     record.FloatStateChange + "); its figures were measured under that state");
        SortReportByPrecision();
        SortReportByRuntime();
        ComputeMaxSpread();
    } catch (...) {
        // Whatever failed becomes the failure line; the message is not shown,
        // but for a loaded kernel that failed in its worker, whose fault is said.
        TBenchmarkRunRecord failure{precision, item, JoinReportFields({name, PrecisionText(precision), digit, "Failed", "9999", "9999"}), true, 0, 0, 0, 0, 0, 0, 0, 0, false};
        std::string fault;
        try {
            throw;
        } catch (const EKernelFault& e) {
            fault = e.what();
        } catch (...) {
        }
        failure.Fault = fault;
        Report.Add(failure.Line);
        if (!lineAppended)
            host_->OnBenchmarkRun(failure);
        if (!fault.empty())
            host_->OnKernelFault(fault);
    }
}

TRunSample RunSampleOf(const TBenchmarkRunRecord& record)
{
    return {{record.Precision, record.Item}, record.Failed, record.Bench1Score, record.Bench2Score,
            record.Bench1NanosecondsPerPoint, record.Bench2NanosecondsPerPoint};
}

void TMainFormCore::BenchmarkExtended() { Benchmark(TPrecision::Extended); }
void TMainFormCore::BenchmarkDouble() { Benchmark(TPrecision::Double); }
void TMainFormCore::BenchmarkSingle() { Benchmark(TPrecision::Single); }

void TMainFormCore::BenchmarkButton(TPrecision precision)
{
    TButtonState& button = this->*ControlsOf(precision).BenchmarkButton;
    button.Caption = RunningCaption;
    Benchmark(precision);
    button.Caption = ControlsOf(precision).BenchmarkCaption;
}

void TMainFormCore::BenchmarkExtendedButtonClick()
{
    Log("BenchmarkExtendedButtonClick");
    BenchmarkButton(TPrecision::Extended);
}

void TMainFormCore::BenchmarkDoubleButtonClick()
{
    Log("BenchmarkDoubleButtonClick");
    BenchmarkButton(TPrecision::Double);
}

void TMainFormCore::BenchmarkSingleButtonClick()
{
    Log("BenchmarkSingleButtonClick");
    BenchmarkButton(TPrecision::Single);
}

void TMainFormCore::BenchmarkButtonClick(TPrecision precision)
{
    (this->*ControlsOf(precision).BenchmarkClick)();
}
