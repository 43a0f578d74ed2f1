// Google Benchmark rates of the worst-case search (accuracy --search), per
// evaluation, on one thread: MPFR alone for every output, and the screened
// path that asks MPFR only about outputs that may enter the worst lists,
// side by side for a built-in kernel of each precision.
#include "accuracy/WorstCaseSearch.h"
#include "kernels/KernelRunner.h"

#include <benchmark/benchmark.h>

namespace r2p {

namespace {
constexpr uint64_t EvaluationsPerRun = 20000;
constexpr int KernelItem = 2; // the same entry in every precision's list

// The benchmark program's lists: the built-in kernels.
const TCatalogue BuiltIns;

void Search(benchmark::State& state, TPrecision precision, bool screen)
{
    TSearchOptions options;
    options.Evaluations = EvaluationsPerRun;
    options.Screen = screen;
    uint64_t exact = 0;
    for (auto _ : state) {
        const TSearchResult r = SearchWorstCases(
            precision, [precision] { return std::make_unique<TEntryRunner>(BuiltIns, precision, KernelItem); }, options);
        exact += r.ExactEvaluations;
        benchmark::DoNotOptimize(r.Radius.MaxError);
    }
    const double evaluations = static_cast<double>(state.iterations()) * static_cast<double>(EvaluationsPerRun);
    state.counters["evaluations_per_second"] = benchmark::Counter(evaluations, benchmark::Counter::kIsRate);
    state.counters["mpfr_share"] = static_cast<double>(exact) / evaluations;
}

void RegisterSearches()
{
    for (TPrecision p : AllPrecisions)
        for (bool screen : {false, true})
            benchmark::RegisterBenchmark(
                ("Search/" + std::string(PrecisionText(p)) + (screen ? "/screened" : "/mpfr_only")).c_str(),
                [p, screen](benchmark::State& state) { Search(state, p, screen); })
                ->Unit(benchmark::kMillisecond);
}
} // namespace

} // namespace r2p

int main(int argc, char** argv)
{
    r2p::RegisterSearches();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
