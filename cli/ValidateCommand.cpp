// rect2polar-cli validate: the core's validation command on each kernel of
// the target, in the order of "Validate All", each verdict printed as it is
// made.
#include "cli/VerbSupport.h"
#include "accuracy/ThoroughBattery.h"
#include "isolation/KernelWorker.h"
#include "report/ReportFields.h"
#include "kernels/QuoteForMessage.h"

#include <optional>
#include <string>

namespace r2p {

namespace {
struct TValidatePlan {
    TTarget Target;
    TControlChoice Control;
    int SettleMs = SettleDelay;
    std::optional<std::string> Report;
    TShown Shown;
    bool Full = false;
};

// The seed of the thorough battery's random points: the same points every run.
constexpr uint64_t ThoroughSeed = 1;

// The thorough battery of the target's kernels, in the order of the lists,
// each through its runner (a worker for a loaded kernel), under the control
// word in force. False when a kernel broke a property beyond its documented
// results or failed in its worker.
bool ValidateWholePlane(const TCatalogue& kernels, const TTarget& target, TWriter& writer, const TVerbStreams& io,
                        const TStopOnSignals& stop)
{
    bool passed = true;
    for (TPrecision p : AllPrecisions) {
        if (target.Precision && *target.Precision != p)
            continue;
        for (int item = 0; item < ListSize(kernels, p) && !stop.Requested(); ++item) {
            if (target.Item >= 0 && item != target.Item)
                continue;
            StopIfOutputLost(io);
            TThoroughRecord record;
            record.Result.Kernel = kernels.Names(p)[static_cast<std::size_t>(item)];
            record.Result.Precision = p;
            if (const char* source = kernels.Source(p, item))
                record.Source = source;
            try {
                const std::unique_ptr<TKernelRunner> runner =
                    KernelRunnersOf(kernels, p, item, KernelWorkerTimeLimit())();
                record.Result = RunThoroughBattery(*runner, record.Result.Kernel, ThoroughSeed);
            } catch (const EKernelFault& e) {
                record.Fault = e.what();
            }
            passed = passed && ThoroughPassed(record);
            writer.Write(record);
            io.Out.flush();
        }
    }
    return passed;
}

int Validate(TValidatePlan plan, TWriter& writer, const TVerbStreams& io, const TCatalogue& kernels)
{
    ResolveKernel(kernels, plan.Target);
    const TTarget& target = plan.Target;
    CheckWritableIfAsked(plan.Report);
    PrepareKernelCommands();
    TControlLists lists(plan.Control);
    const TControlWordTestHost testHost = lists.TestHost(plan.SettleMs);
    TReportLines report;
    // Each verdict is printed the moment it is made, in the order of the
    // lists ("Validate All"'s order for every list).
    TProgress progress(io.Err, plan.Shown, io, "validate", KernelRunCount(kernels, target), kernels);
    const TStopOnSignals stop = StopOnSignals(io);
    for (const TKernelRef& kernel : KernelsOf(kernels, target)) {
        // A stop ends the runs after the current one; the verdicts so far stand.
        if (stop.Requested())
            break;
        StopIfOutputLost(io);
        progress.Start(kernel.Precision, kernel.Item);
        const TValidationRunRecord run = ValidateKernel(kernels, kernel, testHost);
        report.Add(run.Line, run.Fault);
        progress.Clear();
        writer.Write(run);
        io.Out.flush();
        // What a failed run failed on, beside its verdict line (a key of
        // the verdict's object with --json).
        if (!run.Failure.Empty() && plan.Shown.Format == TFormat::Text)
            io.Err << "rect2polar-cli: " << EscapeForMessage(NameField(run.Line) + " " + PrecisionText(run.Precision) +
                                                             " failed: " + run.Failure.Text())
                   << '\n' << std::flush;
        if (!run.Fault.empty())
            SayKernelFault(run.Fault, progress, io);
    }
    progress.Clear();
    bool allPassed = true;
    for (const auto& line : report.Lines())
        allPassed = allPassed && LastField(line) == PassedVerdict;
    // The report file holds the defined battery's lines only: its layout
    // has no room for more.
    if (plan.Full && !stop.Requested())
        allPassed = ValidateWholePlane(kernels, target, writer, io, stop) && allPassed;
    SaveIfAsked(report, plan.Report);
    if (stop.Requested())
        return InterruptedExit(stop, io, RunsDone(progress.Started(), KernelRunCount(kernels, target)),
                               "the report holds the verdicts made");
    return allPassed ? ExitSuccess : ExitFailedVerdict;
}
} // namespace

TPlannedRun PlanValidate(const TArguments& args)
{
    const TValidatePlan plan{TargetOf(args, "validate"), ControlChoiceOf(args), *args.Parsed<int>("settle-ms"),
                             args.Value("report"), ShownOf(args), args.Has("full")};
    return [plan](TWriter& writer, const TVerbStreams& io, const TCatalogue& kernels) { return Validate(plan, writer, io, kernels); };
}

} // namespace r2p
