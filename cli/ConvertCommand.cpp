// rect2polar-cli convert: runs one kernel of the catalogue on given points so
// that its exact output can be checked.
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Json.h"
#include "kernels/NumberText.h"
#include "kernels/Catalogue.h"
#include "kernels/X87Primitives.h"
#include "platform/FloatEnvironment.h"
#include "platform/FpuTraps.h"

#include <istream>
#include <ostream>
#include <sstream>

namespace {
template <class TField>
TField ParseCoordinate(const std::string& text, bool bits, const char* which)
{
    TField value{};
    const bool ok = bits ? ParseBits(text, value) : ParseReal(text, value);
    if (!ok)
        throw EUsage(std::string("bad number for ") + which + ": '" + text + "'");
    return value;
}

struct TPointOutput {
    std::ostream& Out;
    bool Json;
    std::string Kernel;
    std::string Precision;
};

// Converts one point; false when the call ended in a trapped exception.
template <class TRect, class TPolar>
bool ConvertPoint(void (*kernel)(const TRect&, TPolar&), const TRect& in, const TPointOutput& o)
{
    TPolar polar{};
    try {
        kernel(in, polar);
        RaisePendingX87Exception(); // an exception left pending by the kernel's last store surfaces here
    } catch (const std::exception& e) {
        if (o.Json)
            o.Out << "{\"kernel\":" << JsonString(o.Kernel) << ",\"precision\":" << JsonString(o.Precision)
                  << ",\"error\":" << JsonString(e.what()) << "}\n";
        else
            o.Out << o.Kernel << ' ' << o.Precision << " (" << ShortestText(in.X) << ", " << ShortestText(in.Y)
                  << "): error: " << e.what() << '\n';
        return false;
    }
    if (o.Json) {
        o.Out << "{\"kernel\":" << JsonString(o.Kernel) << ",\"precision\":" << JsonString(o.Precision)
              << ",\"radius_bits\":" << JsonString(BitsText(polar.Radius))
              << ",\"angle_bits\":" << JsonString(BitsText(polar.Angle))
              << ",\"radius\":" << JsonString(ShortestText(polar.Radius))
              << ",\"angle\":" << JsonString(ShortestText(polar.Angle)) << "}\n";
    } else {
        o.Out << o.Kernel << ' ' << o.Precision << " (" << ShortestText(in.X) << ", " << ShortestText(in.Y)
              << "): Radius " << ShortestText(polar.Radius) << " [" << BitsText(polar.Radius) << "]  Angle "
              << ShortestText(polar.Angle) << " [" << BitsText(polar.Angle) << "]\n";
    }
    return true;
}

template <class TFunction>
TFunction FindKernel(std::span<const TCatalogueEntry<TFunction>> catalogue, const std::string& name)
{
    for (const auto& entry : catalogue)
        if (name == entry.Name)
            return entry.Function;
    throw EUsage("unknown kernel '" + name + "'");
}

template <class TRect, class TPolar>
int ConvertAll(void (*kernel)(const TRect&, TPolar&), const TArguments& args, std::istream& in,
               const TPointOutput& o)
{
    using TField = decltype(TRect::X);
    const bool bits = args.Has("bits");
    std::vector<std::pair<std::string, std::string>> points;
    if (args.Has("stdin")) {
        if (!args.Positionals().empty())
            throw EUsage("--stdin takes no X Y arguments");
    } else {
        if (args.Positionals().size() != 2)
            throw EUsage(args.Positionals().size() < 2 ? "missing value: X and Y are required"
                                                       : "too many values: only X and Y are taken");
        points.emplace_back(args.Positionals()[0], args.Positionals()[1]);
    }
    bool allConverted = true;
    auto run = [&](const std::string& xs, const std::string& ys) {
        TRect rect{};
        rect.X = ParseCoordinate<TField>(xs, bits, "X");
        rect.Y = ParseCoordinate<TField>(ys, bits, "Y");
        allConverted = ConvertPoint(kernel, rect, o) && allConverted;
    };
    for (const auto& [xs, ys] : points)
        run(xs, ys);
    if (args.Has("stdin")) {
        std::string line;
        int lineNumber = 0;
        while (std::getline(in, line)) {
            ++lineNumber;
            std::istringstream fields(line);
            std::string xs, ys, extra;
            if (!(fields >> xs)) continue; // blank line
            if (!(fields >> ys) || (fields >> extra))
                throw EUsage("line " + std::to_string(lineNumber) + " of standard input is not an \"X Y\" pair");
            o.Out.flush();
            run(xs, ys);
        }
    }
    return allConverted ? 0 : 3;
}
} // namespace

int ConvertCommand(const std::vector<std::string>& argv, std::istream& in, std::ostream& out)
{
    const TArguments args(argv, {"precision", "kernel", "precision-control", "rounding"}, {"json", "bits", "stdin"});
    const auto precisionText = args.Value("precision");
    if (!precisionText)
        throw EUsage("missing value: --precision extended|double|single");
    const auto kernelName = args.Value("kernel");
    if (!kernelName)
        throw EUsage("missing value: --kernel NAME");
    const TPrecision precision = ParsePrecision(*precisionText);
    const TControlChoice control = ParseControlChoice(args);
    const TPointOutput o{out, args.Has("json"), *kernelName, PrecisionText(precision)};

    // Look the kernel up before the control word changes, so that a bad name
    // leaves nothing behind.
    switch (precision) {
    case TPrecision::Extended: {
        auto k = FindKernel(ExtendedCatalogue(), *kernelName);
        SetX87Precision(PrecisionControlOfItem[control.PrecisionItem]);
        SetX87Rounding(RoundingControlOfItem[control.RoundingItem]);
        return ConvertAll(k, args, in, o);
    }
    case TPrecision::Double: {
        auto k = FindKernel(DoubleCatalogue(), *kernelName);
        SetX87Precision(PrecisionControlOfItem[control.PrecisionItem]);
        SetX87Rounding(RoundingControlOfItem[control.RoundingItem]);
        return ConvertAll(k, args, in, o);
    }
    case TPrecision::Single: {
        auto k = FindKernel(SingleCatalogue(), *kernelName);
        SetX87Precision(PrecisionControlOfItem[control.PrecisionItem]);
        SetX87Rounding(RoundingControlOfItem[control.RoundingItem]);
        return ConvertAll(k, args, in, o);
    }
    }
    return 2;
}

int KernelsCommand(const std::vector<std::string>& argv, std::ostream& out)
{
    const TArguments args(argv, {}, {"json"});
    auto list = [&](TPrecision p, auto catalogue) {
        for (const auto& e : catalogue) {
            if (args.Has("json"))
                out << "{\"kernel\":" << JsonString(e.Name) << ",\"precision\":" << JsonString(PrecisionText(p))
                    << ",\"alignment_digit\":" << JsonString(AlignmentDigit(e.Function)) << "}\n";
            else
                out << e.Name << '\t' << PrecisionText(p) << '\t' << AlignmentDigit(e.Function) << '\n';
        }
    };
    list(TPrecision::Extended, ExtendedCatalogue());
    list(TPrecision::Double, DoubleCatalogue());
    list(TPrecision::Single, SingleCatalogue());
    return 0;
}
