#include "cli/LiveCompare.h"

#include "bench/Repetitions.h"
#include "core/KernelCommands.h"
#include "isolation/IsolatedRuns.h"

#include <optional>

namespace r2p {

namespace {
// The side of each round's draw: InterleavedIndices over two entries.
constexpr std::size_t BaseSide = 0, SideCount = 2;

TLiveTiming TimingOf(const std::vector<double>& base, const std::vector<double>& candidate,
                     const TComparisonOptions& options)
{
    TLiveTiming t;
    t.BaseMedian = Median(base);
    t.NewMedian = Median(candidate);
    t.Ratios = RoundRatios(base, candidate);
    t.Comparison = ComparePaired(base, candidate, options);
    return t;
}
} // namespace

TSideTimer::TSideTimer(const TCatalogue& kernels, std::function<void(const std::string&)> onFault)
    : kernels_(kernels), onFault_(std::move(onFault))
{
    PrepareKernelCommands();
}

TBenchmarkRunRecord TSideTimer::operator()(const TLiveSide& side) const
{
    std::optional<TKernelId> loaded;
    TBenchmarkRunRecord run;
    if (side.Library.empty()) {
        run = BenchmarkKernel(kernels_, TKernelRef{side.Precision, side.Item}, MeasureSlot);
        loaded = LoadedKernelAt(kernels_, side.Precision, side.Item);
    } else {
        loaded = TKernelId{side.Precision, side.Name, side.Library, side.AlignmentDigit};
        run = BenchmarkKernel(*loaded, side.Item,
                              [&loaded](TTiming timing, TPrecision) { return MeasureLoadedKernel(*loaded, timing); });
    }
    if (onFault_) {
        if (!run.Fault.empty())
            onFault_(run.Fault);
        if (!run.FloatStateChange.empty() && loaded)
            onFault_(FloatStateChangeMessage(*loaded, run.FloatStateChange));
    }
    return run;
}

std::vector<TLiveRoundRecord> RunLiveRounds(const TLiveSide& base, const TLiveSide& candidate, int rounds,
                                            uint64_t seed, const TTimeSideOnce& timeOnce,
                                            const std::function<void(const TLiveRoundRecord&)>& onRound)
{
    const std::vector<std::size_t> order = InterleavedIndices(SideCount, rounds, seed);
    std::vector<TLiveRoundRecord> done;
    for (int round = 0; round < rounds; ++round) {
        TLiveRoundRecord r;
        r.Round = round + 1;
        r.Rounds = rounds;
        r.NewFirst = order[static_cast<std::size_t>(round) * SideCount] != BaseSide;
        for (std::size_t turn = 0; turn < SideCount; ++turn) {
            const bool baseTurn = order[static_cast<std::size_t>(round) * SideCount + turn] == BaseSide;
            (baseTurn ? r.Base : r.New) = timeOnce(baseTurn ? base : candidate);
        }
        if (onRound)
            onRound(r);
        done.push_back(std::move(r));
    }
    return done;
}

TLiveComparisonRecord CompareRounds(const TLiveSide& base, const TLiveSide& candidate,
                                    const std::vector<TLiveRoundRecord>& rounds, uint64_t seed,
                                    const TComparisonOptions& options)
{
    TLiveComparisonRecord c;
    c.Kernel = base.Name;
    c.Versus = candidate.Name;
    c.Precision = PrecisionText(base.Precision);
    c.Rounds = static_cast<int>(rounds.size());
    c.Seed = seed;
    c.Options = options;
    TPerTiming<std::vector<double>> baseTimes, newTimes;
    for (const TLiveRoundRecord& r : rounds) {
        if (r.Base.Failed || r.New.Failed || !r.Base.FloatStateChange.empty() || !r.New.FloatStateChange.empty()) {
            ++c.FailedRounds;
            continue;
        }
        for (const TTiming timing : AllTimings) {
            baseTimes[timing].push_back(r.Base.Timings[timing].NanosecondsPerPoint);
            newTimes[timing].push_back(r.New.Timings[timing].NanosecondsPerPoint);
        }
    }
    for (const TTiming timing : AllTimings)
        c.Timings[timing] = TimingOf(baseTimes[timing], newTimes[timing], options);
    return c;
}

} // namespace r2p
