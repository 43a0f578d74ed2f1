#include "bench/TimingEngine.h"

#include "bench/BenchDataSets.h"
#include "kernels/PrecisionTraits.h"
#include "kernels/X87Primitives.h"
#include "platform/Counter.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace r2p {

static_assert(DefinedPointsPerRun == int64_t{LastPass + 1} * ArraySize);

namespace {
TBenchProgress Progress = nullptr;
TBenchRunEnded RunEnded = nullptr;

// Three runs of passes 0..lastPass of `points` calls each, a pass made by
// onePass: the timed loop of every timing.
template <class TPass>
TBenchMeasurement MeasureRuns(int32_t points, int32_t lastPass, TPass onePass)
{
    TCounter& counter = BenchCounter();
    TBenchMeasurement m;
    if (!counter.QueryFrequency(m.Frequency))
        throw std::runtime_error("QueryPerformanceFrequency failed");
    m.RunTimes.assign(RunCount, 0);
    const auto& readUsage = BenchThreadUsage();
    bool usageKnown = static_cast<bool>(readUsage);
    std::vector<TThreadUsage> usage(usageKnown ? RunCount : 0);
    const TBenchProgress progress = Progress;
    for (int32_t run = 0; run < RunCount; ++run) {
        int64_t startCount, endCount;
        TThreadUsage before, after;
        usageKnown = usageKnown && readUsage(before);
        if (!counter.QueryCounter(startCount))
            throw std::runtime_error("QueryPerformanceCounter failed");
        for (int32_t pass = 0; pass <= lastPass; ++pass) {
            onePass();
            // One test per pass of 1000 calls; the call itself is rare.
            if (pass % PassesPerProgress == PassesPerProgress - 1 && progress != nullptr)
                progress();
        }
        if (!counter.QueryCounter(endCount))
            throw std::runtime_error("QueryPerformanceCounter failed");
        usageKnown = usageKnown && readUsage(after);
        if (usageKnown)
            usage[static_cast<std::size_t>(run)] = {after.CpuNanoseconds - before.CpuNanoseconds,
                                                    after.InvoluntarySwitches - before.InvoluntarySwitches};
        const int64_t elapsed = static_cast<int64_t>(static_cast<uint64_t>(endCount) - static_cast<uint64_t>(startCount));
        if (elapsed < 0)
            throw std::runtime_error("Tick counter wrapped around");
        m.RunTimes[static_cast<std::size_t>(run)] = elapsed;
        if (RunEnded != nullptr)
            RunEnded(run, elapsed);
    }
    if (usageKnown)
        m.RunUsage = std::move(usage);
    m.MinTime = MinimumRunTime(m.RunTimes);
    m.Score = ScoreOf(m.MinTime, m.Frequency);
    m.PointsPerRun = int64_t{lastPass + 1} * points;
    return m;
}

// Three runs of passes 0..lastPass over the points, through the slot.
template <TPrecision P>
TBenchMeasurement MeasureOver(const typename TPrecisionTraits<P>::TRect* input, typename TPrecisionTraits<P>::TPolar* output,
                              int32_t points, int32_t lastPass)
{
    using T = TPrecisionTraits<P>;
    typename T::TPolar temporary;
    return MeasureRuns(points, lastPass, [&] {
        for (int32_t k = 0; k < points; ++k) {
            T::Slot()(input[k], temporary);
            output[k] = temporary;
        }
    });
}

template <TPrecision P>
TBenchMeasurement Measure(bool aligned)
{
    const auto [input, output] = BenchArrays<P>(aligned);
    return MeasureOver<P>(input, output, ArraySize, LastPass);
}

TBenchMeasurement ByPrecision(TPrecision precision, bool aligned)
{
    return DispatchPrecision(precision, [aligned]<TPrecision P>(TPrecisionTag<P>) { return Measure<P>(aligned); });
}
} // namespace

namespace {
double NanosecondsPerPointOf(int64_t runTime, int64_t frequency, int64_t points)
{
    return frequency > 0 && points > 0 ? static_cast<double>(runTime) * static_cast<double>(NanosecondsPerSecond) /
                                             static_cast<double>(frequency) / static_cast<double>(points)
                                       : 0.0;
}
} // namespace

double TBenchMeasurement::NanosecondsPerPoint() const { return NanosecondsPerPointOf(MinTime, Frequency, PointsPerRun); }

std::vector<double> TBenchMeasurement::RunNanosecondsPerPoint() const
{
    std::vector<double> runs;
    for (const int64_t t : RunTimes)
        runs.push_back(NanosecondsPerPointOf(t, Frequency, PointsPerRun));
    return runs;
}

int64_t TBenchMeasurement::InvoluntarySwitches() const
{
    int64_t switches = 0;
    for (const TThreadUsage& u : RunUsage)
        switches += u.InvoluntarySwitches;
    return switches;
}

double TBenchMeasurement::CpuShare() const
{
    if (RunUsage.empty() || Frequency <= 0)
        return 0.0;
    int64_t cpu = 0, wall = 0;
    for (std::size_t i = 0; i < RunUsage.size() && i < RunTimes.size(); ++i) {
        cpu += RunUsage[i].CpuNanoseconds;
        wall += RunTimes[i];
    }
    const double wallNanoseconds = static_cast<double>(wall) * static_cast<double>(NanosecondsPerSecond) / static_cast<double>(Frequency);
    return wallNanoseconds > 0 ? static_cast<double>(cpu) / wallNanoseconds : 0.0;
}

bool TBenchMeasurement::Shared() const
{
    return !RunUsage.empty() && CpuShare() < SharedCpuShare;
}

int64_t MinimumRunTime(const std::vector<int64_t>& runTimes)
{
    int64_t minTime = runTimes.at(0);
    for (std::size_t i = 1; i < runTimes.size(); ++i)
        if (runTimes[i] < minTime)
            minTime = runTimes[i];
    return minTime;
}

uint32_t ScoreOf(int64_t minTime, int64_t frequency)
{
    const double seconds = HeldAsDouble(static_cast<long double>(minTime) / static_cast<long double>(frequency));
    const int64_t rounded = X87RoundToInt64(static_cast<long double>(seconds) * ScoreScale);
    return static_cast<uint32_t>(static_cast<uint64_t>(rounded)); // the low 32 bits
}

TBenchMeasurement MeasureBench1(TPrecision precision) { return ByPrecision(precision, false); }
TBenchMeasurement MeasureBench2(TPrecision precision) { return ByPrecision(precision, true); }

TBenchMeasurement MeasureTiming(TTiming timing, TPrecision precision)
{
    switch (timing) {
    case TTiming::Bench1: return MeasureBench1(precision);
    case TTiming::Bench2: return MeasureBench2(precision);
    }
    throw std::invalid_argument("no such timing");
}

int32_t PassesFor(std::size_t points)
{
    if (points == 0)
        return 0;
    return static_cast<int32_t>(std::max<std::size_t>(1, static_cast<std::size_t>(DefinedPointsPerRun) / points));
}

TBenchMeasurement MeasureData(TPrecision precision, const unsigned char* records, std::size_t count, int32_t passes,
                              unsigned char* outputs)
{
    if (count == 0 || count > static_cast<std::size_t>(INT32_MAX) || passes < 1)
        throw std::invalid_argument("a timing needs points and passes");
    return DispatchPrecision(precision, [&]<TPrecision P>(TPrecisionTag<P>) {
        using T = TPrecisionTraits<P>;
        // The records where the kernel reads them: aligned copies, as the
        // benchmark's ordinary arrays are.
        std::vector<typename T::TRect> input(count);
        std::memcpy(input.data(), records, count * sizeof(typename T::TRect));
        std::vector<typename T::TPolar> output(count);
        TBenchMeasurement m = MeasureOver<P>(input.data(), output.data(), static_cast<int32_t>(count), passes - 1);
        if (outputs != nullptr)
            std::memcpy(outputs, output.data(), count * sizeof(typename T::TPolar));
        return m;
    });
}

TBenchMeasurement MeasureArrayData(TPrecision precision, TArrayKernel kernel, const unsigned char* records,
                                   std::size_t count, int32_t passes, unsigned char* outputs)
{
    if (kernel == nullptr || count == 0 || count > static_cast<std::size_t>(INT32_MAX) || passes < 1)
        throw std::invalid_argument("a timing needs an array entry, points and passes");
    return DispatchPrecision(precision, [&]<TPrecision P>(TPrecisionTag<P>) {
        using T = TPrecisionTraits<P>;
        std::vector<typename T::TRect> input(count);
        std::memcpy(input.data(), records, count * sizeof(typename T::TRect));
        std::vector<typename T::TPolar> output(count);
        TBenchMeasurement m = MeasureRuns(static_cast<int32_t>(count), passes - 1,
                                          [&] { kernel(input.data(), output.data(), count); });
        if (outputs != nullptr)
            std::memcpy(outputs, output.data(), count * sizeof(typename T::TPolar));
        return m;
    });
}

void SetBenchProgress(TBenchProgress progress) { Progress = progress; }
void SetBenchRunEnded(TBenchRunEnded runEnded) { RunEnded = runEnded; }

} // namespace r2p
