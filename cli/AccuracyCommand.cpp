// rect2polar-cli accuracy: ulp errors of the kernels against MPFR's
// correctly rounded hypot and atan2.
#include "cli/Commands.h"
#include "isolationaccuracy/AccuracyMessage.h"
#include "kernels/QuoteForMessage.h"
#include "platform/FloatEnvironment.h"
#include "accuracy/UlpAccuracy.h"

#include <ostream>

namespace r2p {

int AccuracyCommand(const TArguments& args, TWriter& writer, const TVerbStreams& io)
{
    const auto kernel = args.Value("kernel");
    if (kernel && args.Has("all"))
        throw EUsage("give either --kernel NAME or --all, not both");
    if (!kernel && !args.Has("all"))
        throw EUsage("missing value: accuracy needs --kernel NAME with --precision, or --all");
    std::vector<TPrecision> precisions(std::begin(AllPrecisions), std::end(AllPrecisions));
    if (const auto p = args.Parsed<TPrecision>("precision"))
        precisions = {*p};
    else if (kernel)
        throw EUsage("missing value: --kernel needs --precision extended|double|single");
    const int item = kernel ? ParseKernelItem(precisions[0], *kernel) : -1;
    const int points = *args.Parsed<int>("points");
    const uint64_t seed = *args.Parsed<uint64_t>("seed");
    const TControlChoice control = ControlChoiceOf(args);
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
        std::vector<TLoadedKernel> loaded;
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
        for (const TLoadedKernel& library : loaded) {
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

} // namespace r2p
