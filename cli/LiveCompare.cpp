#include "cli/LiveCompare.h"

#include "bench/Repetitions.h"
#include "isolation/IsolatedRuns.h"
#include "report/ReportFields.h"
#include "report/ReportLines.h"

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

TCoreSideTimer::TCoreSideTimer(std::function<void(const std::string&)> onFault)
{
    host_.Fault = std::move(onFault);
    core_.SetHost(host_);
    core_.FormCreate();
}

TBenchMeasurement TCoreSideTimer::TCapture::Bench(TTiming timing, TPrecision precision)
{
    if (!LibrarySide)
        return TCoreHost::Bench(timing, precision);
    return MeasureLoadedKernel({LibrarySide->Precision, LibrarySide->Name, LibrarySide->Library}, timing);
}

TBenchmarkRunRecord TCoreSideTimer::operator()(const TLiveSide& side)
{
    // What a run that never reported would leave: a failed one.
    host_.Last = TBenchmarkRunRecord{};
    host_.Last.Precision = side.Precision;
    host_.Last.Item = side.Item;
    host_.Last.Failed = true;
    // A library's kernel has no entry in this program's lists: the command
    // runs on the side's item with each timing measuring the library's
    // kernel, and its line then names that kernel.
    host_.LibrarySide = side.Library.empty() ? nullptr : &side;
    core_.SelectionGroup(side.Precision).SetItemIndex(side.Item);
    core_.BenchmarkButtonClick(side.Precision);
    host_.LibrarySide = nullptr;
    if (!side.Library.empty()) {
        TBenchmarkRunRecord& run = host_.Last;
        // Fields 1 to 3 (name, precision, digit) are the library kernel's;
        // the rest, from the TAB after the digit on, is what was measured.
        const int digitEnd = NthCharPos(run.Line, Tab, 3);
        if (digitEnd > 0)
            run.Line = JoinReportFields({side.Name, PrecisionText(side.Precision), side.AlignmentDigit}) +
                       run.Line.substr(static_cast<std::size_t>(digitEnd) - 1);
        if (!run.FloatStateChange.empty() && host_.Fault)
            host_.Fault(KernelSubject({side.Precision, side.Name, side.Library}) +
                        ": changed the floating-point state in its benchmark run (" + run.FloatStateChange +
                        "); its figures were measured under that state");
    }
    return host_.Last;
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
