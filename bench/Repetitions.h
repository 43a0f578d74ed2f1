// Repeated benchmarks: the seeded, interleaved order in which kernels are
// measured, the per-kernel aggregates of the runs, and the comparison of two
// sets of runs kernel by kernel.
#pragma once

#include "bench/Statistics.h"
#include "kernels/Catalogue.h"

#include <cstdint>
#include <string>
#include <vector>

// A coefficient of variation above this marks a kernel's runs as unstable.
inline constexpr double UnstableCoefficientOfVariation = 0.02;

// One entry of a precision's selection list.
struct TKernelRef {
    TPrecision Precision = TPrecision::Double;
    int Item = 0;
    bool operator==(const TKernelRef&) const = default;
};

// `repetitions` rounds; each round is every kernel once, in an order shuffled
// by a generator seeded with `seed`. A slow drift of the machine thus spreads
// over all kernels instead of loading the last ones. The same seed gives the
// same order on every platform.
std::vector<TKernelRef> InterleavedOrder(const std::vector<TKernelRef>& kernels, int repetitions, uint64_t seed);

// What one benchmark driver run produced (see TBenchmarkRunRecord of the core).
struct TRunSample {
    TKernelRef Kernel;
    bool Failed = false;
    uint32_t Bench1Score = 0, Bench2Score = 0;
    double Bench1NanosecondsPerPoint = 0, Bench2NanosecondsPerPoint = 0;
};

// Location and spread of one figure over a kernel's runs.
struct TSampleSummary {
    std::size_t Count = 0;
    double Min = 0, Max = 0, Median = 0, Mean = 0, StdDev = 0, Cv = 0;
    bool Unstable = false; // Cv > UnstableCoefficientOfVariation
};
TSampleSummary Summarize(const std::vector<double>& samples);

// One figure: its values in run order and their summary.
struct TMetric {
    std::vector<double> Samples;
    TSampleSummary Summary;
};

struct TKernelAggregate {
    TKernelRef Kernel;
    std::string Name;      // entry text of the selection list
    std::size_t Failures = 0; // failed runs, left out of every figure
    TMetric Bench1NanosecondsPerPoint, Bench2NanosecondsPerPoint, Bench1Score, Bench2Score;
};

// Groups the successful runs by kernel, in the order of each kernel's first
// run, and summarises each figure.
std::vector<TKernelAggregate> AggregateRuns(const std::vector<TRunSample>& runs);

// Change from a baseline sample to a candidate sample of one figure.
struct TComparison {
    double MedianChangePercent = 0; // (candidate - baseline) / baseline median, in percent
    double PValue = 1;              // two-sided Mann-Whitney U
    bool Significant = false;       // PValue <= alpha
    bool TooFew = false;            // the sizes cannot reach alpha at all
    bool SlowerBeyondThreshold = false; // significant and MedianChangePercent > threshold
    // A side without a successful run: nothing to compare. Every run of the
    // candidate failing counts as slower beyond any finite threshold.
    bool BaselineHasNoRuns = false, CandidateHasNoRuns = false;
};
TComparison CompareSamples(const std::vector<double>& baseline, const std::vector<double>& candidate, double alpha,
                           double slowerThresholdPercent);

struct TKernelComparison {
    TKernelRef Kernel;
    std::string Name;
    TComparison Bench1NanosecondsPerPoint, Bench2NanosecondsPerPoint;
    bool Slower() const
    {
        return Bench1NanosecondsPerPoint.SlowerBeyondThreshold || Bench2NanosecondsPerPoint.SlowerBeyondThreshold;
    }
};

// Kernels present in both sets, in the candidate's order, compared on their
// nanoseconds per point (the figure that does not depend on the rounding of
// a score).
std::vector<TKernelComparison> CompareAggregates(const std::vector<TKernelAggregate>& baseline,
                                                 const std::vector<TKernelAggregate>& candidate, double alpha,
                                                 double slowerThresholdPercent);
