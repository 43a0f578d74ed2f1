// rect2polar-cli check: the kernel contract, property by property, each
// probe in a child process (a loaded kernel's in its workers).
#include "cli/VerbSupport.h"
#include "accuracy/ErrorBound.h"
#include "isolation/KernelWorker.h"
#include "validation/ContractCheck.h"

#include <chrono>
#include <optional>
#include <vector>

namespace r2p {

namespace {
struct TCheckPlan {
    TTarget Target;
    std::chrono::milliseconds TimeLimit; // of each probe
    TShown Shown;
    TUlpBounds Bounds; // --max-ulp, --max-ulp-radius, --max-ulp-angle
};

// The property of --max-ulp: each result of the check's points within its
// field's bound, judged here on the facts the kernel's runner returned.
std::optional<TResultBound> BoundOf(const TUlpBounds& bounds, TPrecision precision)
{
    if (!bounds.Any())
        return std::nullopt;
    return TResultBound{"error within the ulp bound",
                        [bounds, precision](const unsigned char* rect, const unsigned char* polar) {
                            return ErrorBeyondBounds(precision, bounds, rect, polar);
                        }};
}

int Check(TCheckPlan plan, TWriter& writer, const TVerbStreams& io, const TCatalogue& kernels)
{
    ResolveKernel(kernels, plan.Target);
    const TTarget& target = plan.Target;
    const std::chrono::milliseconds timeLimit = plan.TimeLimit;
    TProgress progress(io.Err, plan.Shown, io, "check", KernelRunCount(kernels, target), kernels);
    std::vector<TPrecision> precisions(std::begin(AllPrecisions), std::end(AllPrecisions));
    if (target.Precision)
        precisions = {*target.Precision};
    const TStopOnSignals stop = StopOnSignals(io);
    writer.Begin(TTable::Check);
    bool allHeld = true;
    for (TPrecision p : precisions) {
        for (int item = 0; item < ListSize(kernels, p) && !stop.Requested(); ++item) {
            if (target.Item >= 0 && item != target.Item)
                continue;
            StopIfOutputLost(io);
            progress.Start(p, item);
            // A loaded kernel's probes run in its workers; this program judges their facts.
            TCheckRecord record{CheckKernelContract(kernels, p, item, timeLimit, KernelRunnersOf(kernels, p, item, timeLimit),
                                                    BoundOf(plan.Bounds, p)),
                                {}};
            if (const char* source = kernels.Source(p, item))
                record.Source = source;
            allHeld = allHeld && record.Result.AllHeld();
            progress.Clear();
            writer.Write(record);
            io.Out.flush();
        }
    }
    if (stop.Requested())
        return InterruptedExit(stop, io, RunsDone(progress.Started(), KernelRunCount(kernels, target), "kernels"));
    return allHeld ? ExitSuccess : ExitFailedVerdict;
}
} // namespace

TPlannedRun PlanCheck(const TArguments& args)
{
    TCheckPlan plan{TargetOf(args, "check"), std::chrono::milliseconds(*args.Parsed<int>("time-limit-ms")),
                    ShownOf(args), {}};
    const std::optional<double> both = args.Parsed<double>("max-ulp");
    plan.Bounds.Radius = args.Has("max-ulp-radius") ? args.Parsed<double>("max-ulp-radius") : both;
    plan.Bounds.Angle = args.Has("max-ulp-angle") ? args.Parsed<double>("max-ulp-angle") : both;
    return [plan](TWriter& writer, const TVerbStreams& io, const TCatalogue& kernels) { return Check(plan, writer, io, kernels); };
}

} // namespace r2p
