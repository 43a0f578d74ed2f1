// rect2polar-cli validate: the window's validation commands ("Validate",
// "Validate All") run on the same core object, each verdict printed as it
// is made.
#include "cli/VerbSupport.h"
#include "report/ReportFields.h"
#include "kernels/QuoteForMessage.h"

#include <string>

namespace r2p {

int ValidateCommand(const TArguments& args, TWriter& writer, const TVerbStreams& io)
{
    const TTarget target = ParseTarget(args, "validate");
    CheckWritableIfAsked(args, "report");
    TVerbHost host;
    TMainCore core;
    core.SetHost(host);
    core.SettleDelayMs = args.Parsed<int>("settle-ms").value_or(SettleDelay);
    PrepareCore(core, args);
    // Verdict lines are appended in report order, so each is printed the
    // moment it is made.
    TProgress progress(io.Err, args, io, "validate", KernelRunCount(target));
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
        if (!run.Failure.Empty() && OutputFormat(args) == TFormat::Text)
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
    SaveIfAsked(core, args);
    if (stop.Requested())
        return InterruptedExit(stop, io, RunsDone(progress.Started(), KernelRunCount(target)),
                               "the report holds the verdicts made");
    return allPassed ? ExitSuccess : ExitFailedVerdict;
}

} // namespace r2p
