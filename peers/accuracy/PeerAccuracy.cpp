// rect2polar-peer-accuracy [--points N] [--seed S]: the ulp errors of the
// modern peers (peers/Peers.h) against MPFR, on the inputs of
// rect2polar-cli accuracy, one JSON object per line in the same shape as
// `rect2polar-cli accuracy --json`, for tools/accuracy-table.py --peers.
#include "accuracy/UlpAccuracy.h"
#include "peers/Peers.h"
#include "platform/FloatEnvironment.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace r2p {

namespace {
constexpr int DefaultPoints = 100000;     // as rect2polar-cli accuracy
constexpr uint64_t DefaultSeed = 20261222; // as rect2polar-cli accuracy

nlohmann::json FieldJson(const TFieldAccuracy& f, const TKernelAccuracy& k)
{
    nlohmann::json raised = nlohmann::json::object();
    for (const auto& [kind, count] : k.Raised)
        raised[kind] = count;
    return {{"max_ulp", f.MaxUlp}, {"mean_ulp", f.MeanUlp()}, {"worst_x_bits", f.WorstXBits},
            {"worst_y_bits", f.WorstYBits}, {"correctly_rounded", f.CorrectlyRounded},
            {"within_1_ulp", f.Within1Ulp}, {"worse", f.Worse}, {"raised", raised}};
}

void Print(const TKernelAccuracy& k)
{
    const nlohmann::json line = {{"kernel", k.Kernel},       {"precision", PrecisionText(k.Precision)},
                                 {"points", k.Points},       {"radius", FieldJson(k.Radius, k)},
                                 {"angle", FieldJson(k.Angle, k)}};
    std::cout << line.dump() << '\n';
}

bool ParseCount(const char* text, uint64_t& value)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || text[0] == '-')
        return false;
    value = v;
    return true;
}
} // namespace

} // namespace r2p

using namespace r2p;

int main(int argc, char** argv)
{
    uint64_t points = DefaultPoints, seed = DefaultSeed;
    for (int i = 1; i < argc; i += 2) {
        uint64_t* target = std::strcmp(argv[i], "--points") == 0 ? &points
                           : std::strcmp(argv[i], "--seed") == 0 ? &seed
                                                                 : nullptr;
        if (!target || i + 1 >= argc || !ParseCount(argv[i + 1], *target) || (target == &points && points > 100000000)) {
            std::fputs("usage: rect2polar-peer-accuracy [--points N] [--seed S]\n", stderr);
            return 2;
        }
    }
    const int n = static_cast<int>(points);
    // glibc's long double routines run on the x87 unit: under a masked word.
    Print(MeasureCallableAccuracy("glibc hypotl+atan2l", TExtendedPolarCallable([](const TComplexRectExtended& in, TComplexPolarExtended& out) {
                                      TScopedX87Masked masked;
                                      GlibcPolarExtended(in, out);
                                  }), n, seed));
    Print(MeasureCallableAccuracy("glibc hypot+atan2", TDoublePolarCallable(GlibcPolarDouble), n, seed));
    Print(MeasureCallableAccuracy("SLEEF hypotd2_u05+atan2d2_u10", TDoublePolarCallable(SleefPolarDouble), n, seed));
    Print(MeasureCallableAccuracy("glibc hypotf+atan2f", TSinglePolarCallable(GlibcPolarSingle), n, seed));
    Print(MeasureCallableAccuracy("SLEEF hypotf4_u05+atan2f4_u10", TSinglePolarCallable(SleefPolarSingle), n, seed));
    return 0;
}
