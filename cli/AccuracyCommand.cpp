// rect2polar-cli accuracy: ulp errors of the kernels against MPFR's
// correctly rounded hypot and atan2.
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Json.h"
#include "platform/FloatEnvironment.h"
#include "validation/UlpAccuracy.h"

#include <cinttypes>
#include <cstdio>
#include <ostream>

namespace {
constexpr int DefaultPoints = 100000;
constexpr uint64_t DefaultSeed = 20261222;

std::string Number(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string RaisedJson(const TKernelAccuracy& k)
{
    std::string out = "{";
    bool first = true;
    for (const auto& [kind, count] : k.Raised) {
        out += (first ? "" : ",") + JsonString(kind) + ":" + std::to_string(count);
        first = false;
    }
    return out + "}";
}

std::string FieldJson(const TFieldAccuracy& f, const TKernelAccuracy& k)
{
    return "{\"max_ulp\":" + Number(f.MaxUlp) + ",\"mean_ulp\":" + Number(f.MeanUlp()) +
           ",\"worst_x_bits\":" + JsonString(f.WorstXBits) + ",\"worst_y_bits\":" + JsonString(f.WorstYBits) +
           ",\"correctly_rounded\":" + std::to_string(f.CorrectlyRounded) + ",\"within_1_ulp\":" +
           std::to_string(f.Within1Ulp) + ",\"worse\":" + std::to_string(f.Worse) + ",\"raised\":" + RaisedJson(k) + "}";
}

std::string RaisedText(const TKernelAccuracy& k)
{
    std::string out;
    for (const auto& [kind, count] : k.Raised)
        out += (out.empty() ? "" : ", ") + kind + " " + std::to_string(count);
    return out.empty() ? "none" : out;
}
} // namespace

int AccuracyCommand(const std::vector<std::string>& argv, std::ostream& out)
{
    const TArguments args(argv, {"precision", "kernel", "points", "seed", "precision-control", "rounding"}, {"all", "json"});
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
    int item = -1;
    if (kernel) {
        item = CatalogueIndex(precisions[0], *kernel);
        if (item < 0)
            throw EUsage("unknown kernel '" + *kernel + "'");
    }
    const int points = args.Value("points") ? ParseNonNegative("points", *args.Value("points")) : DefaultPoints;
    uint64_t seed = DefaultSeed;
    if (const auto s = args.Value("seed"))
        seed = static_cast<uint64_t>(ParseNonNegative("seed", *s));
    const TControlChoice control = ParseControlChoice(args);
    SetX87Precision(PrecisionControlOfItem[control.PrecisionItem]);
    SetX87Rounding(RoundingControlOfItem[control.RoundingItem]);
    const bool json = args.Has("json");
    if (!json)
        out << "kernel\tprecision\tfield\tmax_ulp\tmean_ulp\tcorrectly_rounded\twithin_1_ulp\tworse\traised\tworst (x, y bits)\n";
    for (TPrecision p : precisions) {
        std::vector<int> items;
        for (int i = 0; i < static_cast<int>(CatalogueNames(p).size()); ++i)
            if (item < 0 || i == item)
                items.push_back(i);
        for (const TKernelAccuracy& k : MeasureAccuracy(p, items, points, seed)) {
            if (json) {
                out << "{\"kernel\":" << JsonString(k.Kernel) << ",\"precision\":" << JsonString(PrecisionText(p))
                    << ",\"points\":" << k.Points << ",\"radius\":" << FieldJson(k.Radius, k)
                    << ",\"angle\":" << FieldJson(k.Angle, k) << "}\n";
            } else {
                for (const auto& [field, f] : {std::pair<const char*, const TFieldAccuracy*>{"Radius", &k.Radius},
                                               std::pair<const char*, const TFieldAccuracy*>{"Angle", &k.Angle}}) {
                    char mean[32];
                    std::snprintf(mean, sizeof mean, "%.4f", f->MeanUlp());
                    out << k.Kernel << '\t' << PrecisionText(p) << '\t' << field << '\t' << Number(f->MaxUlp) << '\t'
                        << mean << '\t' << f->CorrectlyRounded << '\t' << f->Within1Ulp << '\t' << f->Worse << '\t'
                        << RaisedText(k) << '\t' << f->WorstXBits << ' ' << f->WorstYBits << '\n';
                }
            }
        }
    }
    return 0;
}
