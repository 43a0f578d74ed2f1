// Built-in classes of inputs a kernel can be timed on beside the defined
// benchmark data: where a routine may be slower than on ordinary numbers
// (subnormal inputs, results near overflow, zeros and axes, ...). Each class
// holds ClassPoints points of the precision, made from a fixed seed.
#pragma once

#include "bench/TimingEngine.h"
#include "kernels/Catalogue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace r2p {

inline constexpr std::size_t ClassPoints = 1000;

struct TInputClass {
    std::string Name;                  // "subnormal inputs"
    std::vector<unsigned char> Records;  // ClassPoints input records of the precision
};

// The classes in the order they are shown: the defined benchmark data
// first, then random normal numbers (the class the others are compared
// with), |Y| much smaller than |X|, X close to plus or minus Y, subnormal
// inputs, results near overflow, zeros and axes.
std::vector<TInputClass> InputClasses(TPrecision precision);
// The name of the class the others are compared with.
inline constexpr const char* NormalClassName = "random normal numbers";

// How much slower a class is than the normal class, when that is more than
// the noise: the spread of either class's runs (slowest over fastest), and
// at least 10 %. "subnormal inputs: 146 times slower", "... 1.35 times
// slower"; nullopt when it is not slower beyond the noise.
std::optional<std::string> SlowerThanNormal(const std::string& name, const TBenchMeasurement& measured,
                                            const TBenchMeasurement& normal);

// What the timed runs over a set of inputs cover: its first Points points,
// Passes times in each of the runs.
struct TBudgetedRun {
    std::size_t Points = 0;
    int32_t Passes = 0;
};
// A time budget for each run over a set of inputs, so that a slow set
// takes fewer passes and cannot stretch the timing without bound. A class
// run is a quarter of the defined run at most (seven classes cost less than
// the defined Bench1 and Bench2 together); a run over the user's points as
// long as the defined run at most.
inline constexpr double ClassRunBudgetNanoseconds = 30e6;
inline constexpr int64_t ClassRunCallsAtMost = DefinedPointsPerRun / 4;
inline constexpr double DataRunBudgetNanoseconds = 200e6;
// The points of the short timing whose figure sizes the runs: spread
// evenly over the set.
inline constexpr std::size_t ProbePoints = 64;

// The runs over `points` inputs whose calls take about nsPerCall each: as
// many passes as fit the budget, at most callsAtMost calls, at least one
// pass; when one pass over all points exceeds the budget and mayCut, fewer
// points (at least one).
TBudgetedRun BudgetedRun(double nsPerCall, std::size_t points, double budgetNs, int64_t callsAtMost, bool mayCut);

// Every points / count-th record of records (count of them at most): a
// sample spread over the set, for the short timing.
std::vector<unsigned char> SpreadSample(TPrecision precision, const std::vector<unsigned char>& records,
                                        std::size_t count);

} // namespace r2p
