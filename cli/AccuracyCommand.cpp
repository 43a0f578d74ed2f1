// rect2polar-cli accuracy: ulp errors of the kernels against MPFR's
// correctly rounded hypot and atan2.
#include "cli/VerbSupport.h"
#include "isolation/accuracy/AccuracyMessage.h"
#include "kernels/QuoteForMessage.h"
#include "platform/FloatEnvironment.h"
#include "accuracy/UlpAccuracy.h"

#include <ostream>

namespace r2p {

namespace {
struct TAccuracyPlan {
    TTarget Target;
    int Points = 0; // per precision
    uint64_t Seed = DefaultSeed;
    TControlChoice Control;
};

int Accuracy(TAccuracyPlan plan, TWriter& writer, const TVerbStreams& io)
{
    ResolveKernel(plan.Target);
    std::vector<TPrecision> precisions(std::begin(AllPrecisions), std::end(AllPrecisions));
    if (plan.Target.Precision)
        precisions = {*plan.Target.Precision};
    const int item = plan.Target.Item;
    const int points = plan.Points;
    const uint64_t seed = plan.Seed;
    const TControlChoice control = plan.Control;
    SetX87Precision(PrecisionControlOfItem[control.PrecisionItem]);
    SetX87Rounding(RoundingControlOfItem[control.RoundingItem]);
    int total = 0;
    for (TPrecision p : precisions)
        total += item >= 0 ? 1 : static_cast<int>(CatalogueNames(p).size());
    // A stop ends the runs before the next precision's built-in kernels
    // (measured together, on inputs and references computed once) or the
    // next loaded kernel.
    const TStopOnSignals stop = StopOnSignals(io);
    int measured = 0;
    writer.Begin(TTable::Accuracy);
    bool allMeasured = true;
    auto say = [&](const std::string& message) {
        io.Out.flush();
        io.Err << "rect2polar-cli: " << EscapeForMessage(message) << '\n' << std::flush;
    };
    for (TPrecision p : precisions) {
        if (stop.Requested())
            break;
        StopIfOutputLost(io);
        // The built-in kernels in this process, on inputs and references
        // computed once; each loaded kernel (they follow the built-in ones)
        // in a worker of its own.
        std::vector<int> builtIn;
        std::vector<TKernelId> loaded;
        for (int i = 0; i < static_cast<int>(CatalogueNames(p).size()); ++i) {
            if (item >= 0 && i != item)
                continue;
            if (const auto found = LoadedKernelAt(p, i))
                loaded.push_back(*found);
            else
                builtIn.push_back(i);
        }
        if (!builtIn.empty())
            for (const TKernelAccuracy& k : MeasureAccuracy(p, builtIn, points, seed))
                writer.Write(k);
        measured += static_cast<int>(builtIn.size());
        for (const TKernelId& library : loaded) {
            if (stop.Requested())
                break;
            ++measured;
            try {
                TIsolatedAccuracy result = MeasureAccuracyInWorker(library, points, seed);
                result.Accuracy.FloatStateChange = result.FloatStateChange;
                writer.Write(result.Accuracy);
                if (!result.FloatStateChange.empty()) {
                    allMeasured = false;
                    say(KernelSubject(library) + ": changed the floating-point state in its accuracy run (" +
                        result.FloatStateChange + ")");
                }
            } catch (const EKernelFault& fault) {
                allMeasured = false;
                TKernelAccuracy failed;
                failed.Kernel = library.Name;
                failed.Precision = library.Precision;
                failed.Fault = fault.what();
                writer.Write(failed); // the forms with a fault field show it
                say(fault.what());
            }
            io.Out.flush();
        }
        io.Out.flush();
    }
    if (stop.Requested())
        return InterruptedExit(stop, io, std::to_string(measured) + " of " + std::to_string(total) + " kernels");
    return allMeasured ? ExitSuccess : ExitFailedVerdict;
}
} // namespace

TPlannedRun PlanAccuracy(const TArguments& args)
{
    const TAccuracyPlan plan{TargetOf(args, "accuracy"), *args.Parsed<int>("points"), *args.Parsed<uint64_t>("seed"),
                             ControlChoiceOf(args)};
    return [plan](TWriter& writer, const TVerbStreams& io) { return Accuracy(plan, writer, io); };
}

} // namespace r2p
