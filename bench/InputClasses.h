// Built-in classes of inputs a kernel can be timed on beside the defined
// benchmark data: where a routine may be slower than on ordinary numbers
// (subnormal inputs, results near overflow, zeros and axes, ...). Each class
// holds ClassPoints points of the precision, made from a fixed seed.
#pragma once

#include "bench/TimingEngine.h"
#include "kernels/Catalogue.h"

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

} // namespace r2p
