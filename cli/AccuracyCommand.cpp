// rect2polar-cli accuracy: ulp errors of the kernels against MPFR's
// correctly rounded hypot and atan2.
#include "cli/Commands.h"
#include "platform/FloatEnvironment.h"
#include "validation/UlpAccuracy.h"

#include <ostream>

namespace {
constexpr int DefaultPoints = 100000;
constexpr uint64_t DefaultSeed = 20261222;
} // namespace

int AccuracyCommand(const TArguments& args, TWriter& writer, const TVerbStreams& io)
{
    const auto kernel = args.Value("kernel");
    if (kernel && args.Has("all"))
        throw EUsage("give either --kernel NAME or --all, not both");
    if (!kernel && !args.Has("all"))
        throw EUsage("missing value: accuracy needs --kernel NAME with --precision, or --all");
    std::vector<TPrecision> precisions(std::begin(AllPrecisions), std::end(AllPrecisions));
    if (const auto p = args.Value("precision"))
        precisions = {ParsePrecision(*p)};
    else if (kernel)
        throw EUsage("missing value: --kernel needs --precision extended|double|single");
    const int item = kernel ? ParseKernelItem(precisions[0], *kernel) : -1;
    const int points = args.Value("points") ? ParseNonNegative("points", *args.Value("points")) : DefaultPoints;
    uint64_t seed = DefaultSeed;
    if (const auto s = args.Value("seed"))
        seed = static_cast<uint64_t>(ParseNonNegative("seed", *s));
    const TControlChoice control = ParseControlChoice(args);
    SetX87Precision(PrecisionControlOfItem[control.PrecisionItem]);
    SetX87Rounding(RoundingControlOfItem[control.RoundingItem]);
    writer.AccuracyHeader();
    for (TPrecision p : precisions) {
        std::vector<int> items;
        for (int i = 0; i < static_cast<int>(CatalogueNames(p).size()); ++i)
            if (item < 0 || i == item)
                items.push_back(i);
        StopIfOutputLost(io);
        for (const TKernelAccuracy& k : MeasureAccuracy(p, items, points, seed))
            writer.Accuracy(k);
        io.Out.flush();
    }
    return ExitSuccess;
}
