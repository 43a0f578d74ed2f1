// rect2polar-cli validate: the window's validation commands ("Validate",
// "Validate All") run on the same core object, each verdict printed as it
// is made.
#include "cli/VerbSupport.h"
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
};

int Validate(TValidatePlan plan, TWriter& writer, const TVerbStreams& io)
{
    ResolveKernel(plan.Target);
    const TTarget& target = plan.Target;
    CheckWritableIfAsked(plan.Report);
    TVerbHost host;
    TMainCore core;
    core.SetHost(host);
    core.SettleDelayMs = plan.SettleMs;
    PrepareCore(core, plan.Control);
    // Verdict lines are appended in report order, so each is printed the
    // moment it is made.
    TProgress progress(io.Err, plan.Shown, io, "validate", KernelRunCount(target));
    const TStopOnSignals stop = StopOnSignals(io);
    host.KernelRunStart = [&](TPrecision p, int item) {
        ThrowIfStopRequested(stop);
        StopIfOutputLost(io);
        progress.Start(p, item);
    };
    SayKernelFaults(host, progress, io);
    host.ValidationRun = [&](const TValidationRunRecord& run) {
        progress.Clear();
        writer.Write(run);
        io.Out.flush();
        // What a failed run failed on, beside its verdict line (a key of
        // the verdict's object with --json).
        if (!run.Failure.Empty() && plan.Shown.Format == TFormat::Text)
            io.Err << "rect2polar-cli: " << EscapeForMessage(NameField(run.Line) + " " + PrecisionText(run.Precision) +
                                                             " failed: " + run.Failure.Text())
                   << '\n' << std::flush;
    };
    try {
        if (!target.Precision)
            core.ValidateAllButtonClick();
        else
            RunOnList(core, target, &TMainCore::ValidateButtonClick);
    } catch (const EInterrupted&) {
        // The verdicts so far stand; the report holds them.
    }
    progress.Clear();
    bool allPassed = true;
    for (const auto& line : core.Report.Lines())
        allPassed = allPassed && LastField(line) == PassedVerdict;
    SaveIfAsked(core, plan.Report);
    if (stop.Requested())
        return InterruptedExit(stop, io, RunsDone(progress.Started(), KernelRunCount(target)),
                               "the report holds the verdicts made");
    return allPassed ? ExitSuccess : ExitFailedVerdict;
}
} // namespace

TPlannedRun PlanValidate(const TArguments& args)
{
    const TValidatePlan plan{TargetOf(args, "validate"), ControlChoiceOf(args), *args.Parsed<int>("settle-ms"),
                             args.Value("report"), ShownOf(args)};
    return [plan](TWriter& writer, const TVerbStreams& io) { return Validate(plan, writer, io); };
}

} // namespace r2p
