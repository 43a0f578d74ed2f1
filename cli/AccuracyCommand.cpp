// rect2polar-cli accuracy: ulp errors of the kernels against MPFR's
// correctly rounded hypot and atan2.
#include "cli/VerbSupport.h"
#include "isolation/accuracy/AccuracyMessage.h"
#include "kernels/NumberText.h"
#include "kernels/QuoteForMessage.h"
#include "platform/FloatEnvironment.h"
#include "accuracy/UlpAccuracy.h"

#include <functional>
#include <optional>
#include <ostream>
#include <tuple>

namespace r2p {

namespace {
struct TAccuracyPlan {
    TTarget Target;
    int Points = 0; // per precision
    uint64_t Seed = DefaultSeed;
    TControlChoice Control;
    // The gates of --max-ulp, --max-ulp-radius and --max-ulp-angle.
    std::optional<double> MaxRadiusUlps, MaxAngleUlps;
};

// The fields of a measured kernel beyond their bounds, each said; false
// when one is.
bool WithinBounds(const TAccuracyPlan& plan, const TKernelAccuracy& k, const std::function<void(const std::string&)>& say)
{
    if (!k.Fault.empty())
        return true;  // said already
    bool within = true;
    for (const auto& [field, f, bound] : {std::tuple{"Radius", &k.Radius, plan.MaxRadiusUlps},
                                          std::tuple{"Angle", &k.Angle, plan.MaxAngleUlps}}) {
        if (!bound || f->MaxUlp <= *bound)
            continue;
        within = false;
        say(k.Kernel + " " + PrecisionText(k.Precision) + " " + field + ": " + SignificantText(f->MaxUlp, 6) +
            " ulps (whole steps to the correctly rounded result) beyond the bound of " + SignificantText(*bound, 6) +
            ", on X = " + f->WorstXBits + ", Y = " + f->WorstYBits);
    }
    return within;
}

int Accuracy(TAccuracyPlan plan, TWriter& writer, const TVerbStreams& io, const TCatalogue& kernels)
{
    ResolveKernel(kernels, plan.Target);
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
        total += item >= 0 ? 1 : static_cast<int>(kernels.Names(p).size());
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
        for (int i = 0; i < static_cast<int>(kernels.Names(p).size()); ++i) {
            if (item >= 0 && i != item)
                continue;
            if (const auto found = LoadedKernelAt(kernels, p, i))
                loaded.push_back(*found);
            else
                builtIn.push_back(i);
        }
        if (!builtIn.empty())
            for (const TKernelAccuracy& k : MeasureAccuracy(kernels, p, builtIn, points, seed)) {
                writer.Write(k);
                allMeasured = WithinBounds(plan, k, say) && allMeasured;
            }
        measured += static_cast<int>(builtIn.size());
        for (const TKernelId& library : loaded) {
            if (stop.Requested())
                break;
            ++measured;
            try {
                TIsolatedAccuracy result = MeasureAccuracyInWorker(library, points, seed);
                result.Accuracy.FloatStateChange = result.FloatStateChange;
                writer.Write(result.Accuracy);
                allMeasured = WithinBounds(plan, result.Accuracy, say) && allMeasured;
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
    TAccuracyPlan plan{TargetOf(args, "accuracy"), *args.Parsed<int>("points"), *args.Parsed<uint64_t>("seed"),
                       ControlChoiceOf(args), std::nullopt, std::nullopt};
    const std::optional<double> both = args.Parsed<double>("max-ulp");
    plan.MaxRadiusUlps = args.Parsed<double>("max-ulp-radius");
    plan.MaxAngleUlps = args.Parsed<double>("max-ulp-angle");
    if (!plan.MaxRadiusUlps)
        plan.MaxRadiusUlps = both;
    if (!plan.MaxAngleUlps)
        plan.MaxAngleUlps = both;
    return [plan](TWriter& writer, const TVerbStreams& io, const TCatalogue& kernels) { return Accuracy(plan, writer, io, kernels); };
}

} // namespace r2p
