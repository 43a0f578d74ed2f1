// The points the timing engine converts and the arrays that receive the
// results: per precision, one input and one output array in ordinary memory
// (Bench1) and one of each on 64-byte boundaries (Bench2).
#pragma once

#include "kernels/PrecisionTraits.h"

#include <cstdint>

namespace r2p {

inline constexpr int32_t ArraySize = 1000;
// Spare elements of an aligned array's storage (elements, not bytes).
inline constexpr int32_t AlignmentSpareElements = 63;
inline constexpr uintptr_t BenchAlignment = 64;

extern TComplexRectExtended* ExtendedBenchInput;
extern TComplexRectDouble* DoubleBenchInput;
extern TComplexRectSingle* SingleBenchInput;
extern TComplexPolarExtended* ExtendedBenchOutput;
extern TComplexPolarDouble* DoubleBenchOutput;
extern TComplexPolarSingle* SingleBenchOutput;

extern TComplexRectExtended* AlignedExtendedBenchInput;
extern TComplexRectDouble* AlignedDoubleBenchInput;
extern TComplexRectSingle* AlignedSingleBenchInput;
extern TComplexPolarExtended* AlignedExtendedBenchOutput;
extern TComplexPolarDouble* AlignedDoubleBenchOutput;
extern TComplexPolarSingle* AlignedSingleBenchOutput;

extern TComplexRectExtended* AlignedExtendedBenchInputStorage;
extern TComplexRectDouble* AlignedDoubleBenchInputStorage;
extern TComplexRectSingle* AlignedSingleBenchInputStorage;
extern TComplexPolarExtended* AlignedExtendedBenchOutputStorage;
extern TComplexPolarDouble* AlignedDoubleBenchOutputStorage;
extern TComplexPolarSingle* AlignedSingleBenchOutputStorage;

// The view into a storage: its start with the low six bits cleared, plus 64.
uintptr_t AlignedViewOf(uintptr_t storageStart);

void CreateBenchDataSets();
void RestoreBenchStorage();
void ReleaseBenchDataSets();
bool BenchDataSetsExist();

// The input and output arrays of a precision: the ordinary ones (Bench1) or
// the aligned views (Bench2).
template <TPrecision P>
struct TBenchArrays {
    const typename TPrecisionTraits<P>::TRect* Input;
    typename TPrecisionTraits<P>::TPolar* Output;
};

template <TPrecision P>
TBenchArrays<P> BenchArrays(bool aligned)
{
    if constexpr (P == TPrecision::Extended)
        return aligned ? TBenchArrays<P>{AlignedExtendedBenchInput, AlignedExtendedBenchOutput}
                       : TBenchArrays<P>{ExtendedBenchInput, ExtendedBenchOutput};
    else if constexpr (P == TPrecision::Double)
        return aligned ? TBenchArrays<P>{AlignedDoubleBenchInput, AlignedDoubleBenchOutput}
                       : TBenchArrays<P>{DoubleBenchInput, DoubleBenchOutput};
    else
        return aligned ? TBenchArrays<P>{AlignedSingleBenchInput, AlignedSingleBenchOutput}
                       : TBenchArrays<P>{SingleBenchInput, SingleBenchOutput};
}

} // namespace r2p
