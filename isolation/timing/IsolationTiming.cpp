// rect2polar-isolation-timing PRECISION NAME [ROUNDS]: times one built-in
// kernel in this process and through the worker (as a loaded kernel runs),
// alternately, with each timing of the timing engine, and prints the ratio
// of the two ways per round and their median. It shows that running a
// kernel in a worker does not change its figures; no program but the
// worker ever loads a user's library, this one included.
#include "bench/BenchDataSets.h"
#include "bench/TimingEngine.h"
#include "isolation/IsolatedRuns.h"
#include "kernels/Catalogue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace r2p {

namespace {
double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}
} // namespace

} // namespace r2p

using namespace r2p;

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: rect2polar-isolation-timing extended|double|single NAME [ROUNDS]\n");
        return 2;
    }
    const std::string precisionText = argv[1];
    const TPrecision precision = precisionText == "extended" ? TPrecision::Extended
                                 : precisionText == "single" ? TPrecision::Single
                                                             : TPrecision::Double;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 10;
    try {
        SetKernelWorkerProgram(R2P_WORKER);
        const TCatalogue catalogue;
        const int index = catalogue.Index(precision, argv[2]);
        if (index < 0) {
            std::fprintf(stderr, "rect2polar-isolation-timing: no kernel '%s'\n", argv[2]);
            return 2;
        }
        catalogue.Bind(precision, index);
        CreateBenchDataSets();
        TPerTiming<std::vector<double>> ratios;
        std::printf("round\ttiming\tin-process ns/point\tworker ns/point\tworker/in-process\n");
        for (int round = 1; round <= rounds; ++round)
            for (const TTiming timing : AllTimings) {
                // The order of the two ways alternates from round to round.
                double inProcess = 0, worker = 0;
                for (int way = 0; way < 2; ++way) {
                    const bool viaWorker = (way + round) % 2 == 1;
                    const double ns = viaWorker ? MeasureLoadedKernel({precision, argv[2], ""}, timing).NanosecondsPerPoint()
                                                : MeasureTiming(timing, precision).NanosecondsPerPoint();
                    (viaWorker ? worker : inProcess) = ns;
                }
                ratios[timing].push_back(worker / inProcess);
                std::printf("%d\t%s\t%.3f\t%.3f\t%.4f\n", round, TimingName(timing), inProcess, worker,
                            worker / inProcess);
            }
        std::printf("median worker/in-process:");
        for (const TTiming timing : AllTimings)
            std::printf("%s %s %.4f", timing == AllTimings.front() ? "" : ",", TimingName(timing),
                        Median(ratios[timing]));
        std::printf("\n");
        ReleaseBenchDataSets();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "rect2polar-isolation-timing: %s\n", e.what());
        return 1;
    }
    return 0;
}
