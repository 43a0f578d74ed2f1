#include "bench/Repetitions.h"

#include <algorithm>
#include <cmath>

namespace {
// splitmix64: a fixed, portable generator, so that an order is reproducible
// from its seed whatever the standard library.
struct TSplitMix64 {
    uint64_t State;
    uint64_t Next()
    {
        uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform in 0 .. bound - 1, without modulo bias.
    uint64_t Below(uint64_t bound)
    {
        const uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
        uint64_t v;
        do
            v = Next();
        while (v >= limit);
        return v % bound;
    }
};

TMetric MetricOf(std::vector<double> samples)
{
    TMetric m;
    m.Summary = Summarize(samples);
    m.Samples = std::move(samples);
    return m;
}
} // namespace

std::vector<TKernelRef> InterleavedOrder(const std::vector<TKernelRef>& kernels, int repetitions, uint64_t seed)
{
    TSplitMix64 rng{seed};
    std::vector<TKernelRef> order;
    order.reserve(kernels.size() * static_cast<std::size_t>(std::max(repetitions, 0)));
    for (int round = 0; round < repetitions; ++round) {
        std::vector<TKernelRef> shuffled(kernels);
        for (std::size_t i = shuffled.size(); i > 1; --i)
            std::swap(shuffled[i - 1], shuffled[static_cast<std::size_t>(rng.Below(i))]);
        order.insert(order.end(), shuffled.begin(), shuffled.end());
    }
    return order;
}

TSampleSummary Summarize(const std::vector<double>& samples)
{
    TSampleSummary s;
    s.Count = samples.size();
    s.Min = Minimum(samples);
    s.Max = Maximum(samples);
    s.Median = Median(samples);
    s.Mean = Mean(samples);
    s.StdDev = SampleStandardDeviation(samples);
    s.Cv = CoefficientOfVariation(samples);
    s.Unstable = s.Cv > UnstableCoefficientOfVariation;
    return s;
}

std::vector<TKernelAggregate> AggregateRuns(const std::vector<TRunSample>& runs)
{
    struct TGroup {
        TKernelRef Kernel;
        std::size_t Failures = 0;
        std::vector<double> Ns1, Ns2, Score1, Score2;
    };
    std::vector<TGroup> groups;
    for (const TRunSample& run : runs) {
        auto it = std::find_if(groups.begin(), groups.end(), [&](const TGroup& g) { return g.Kernel == run.Kernel; });
        if (it == groups.end()) {
            groups.push_back({run.Kernel, 0, {}, {}, {}, {}});
            it = groups.end() - 1;
        }
        if (run.Failed) {
            ++it->Failures;
            continue;
        }
        it->Ns1.push_back(run.Bench1NanosecondsPerPoint);
        it->Ns2.push_back(run.Bench2NanosecondsPerPoint);
        it->Score1.push_back(run.Bench1Score);
        it->Score2.push_back(run.Bench2Score);
    }
    std::vector<TKernelAggregate> aggregates;
    for (TGroup& g : groups) {
        const auto names = CatalogueNames(g.Kernel.Precision);
        const bool known = g.Kernel.Item >= 0 && static_cast<std::size_t>(g.Kernel.Item) < names.size();
        aggregates.push_back({g.Kernel, known ? names[static_cast<std::size_t>(g.Kernel.Item)] : "", g.Failures,
                              MetricOf(std::move(g.Ns1)), MetricOf(std::move(g.Ns2)), MetricOf(std::move(g.Score1)),
                              MetricOf(std::move(g.Score2))});
    }
    return aggregates;
}

TComparison CompareSamples(const std::vector<double>& baseline, const std::vector<double>& candidate, double alpha,
                           double slowerThresholdPercent)
{
    TComparison c;
    if (baseline.empty() || candidate.empty()) {
        c.BaselineHasNoRuns = baseline.empty();
        c.CandidateHasNoRuns = candidate.empty();
        c.TooFew = true;
        c.SlowerBeyondThreshold = c.CandidateHasNoRuns && !c.BaselineHasNoRuns && std::isfinite(slowerThresholdPercent);
        return c;
    }
    const double before = Median(baseline), after = Median(candidate);
    c.MedianChangePercent = before != 0 ? (after - before) / before * 100 : 0.0;
    c.PValue = MannWhitneyU(baseline, candidate).PValue;
    c.Significant = c.PValue <= alpha;
    c.TooFew = TooFewForSignificance(baseline.size(), candidate.size(), alpha);
    c.SlowerBeyondThreshold = c.Significant && c.MedianChangePercent > slowerThresholdPercent;
    return c;
}

std::vector<TKernelComparison> CompareAggregates(const std::vector<TKernelAggregate>& baseline,
                                                 const std::vector<TKernelAggregate>& candidate, double alpha,
                                                 double slowerThresholdPercent)
{
    std::vector<TKernelComparison> comparisons;
    for (const TKernelAggregate& now : candidate) {
        const auto before = std::find_if(baseline.begin(), baseline.end(),
                                         [&](const TKernelAggregate& b) { return b.Kernel == now.Kernel; });
        if (before == baseline.end())
            continue;
        comparisons.push_back({now.Kernel, now.Name,
                               CompareSamples(before->Bench1NanosecondsPerPoint.Samples,
                                              now.Bench1NanosecondsPerPoint.Samples, alpha, slowerThresholdPercent),
                               CompareSamples(before->Bench2NanosecondsPerPoint.Samples,
                                              now.Bench2NanosecondsPerPoint.Samples, alpha, slowerThresholdPercent)});
    }
    return comparisons;
}
