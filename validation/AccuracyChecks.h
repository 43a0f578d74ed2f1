// Accuracy tests of the current kernel of each precision: four special
// values, range sweeps against a reference kernel, one small argument. Each
// returns true for passed; a floating-point exception of a kernel leaves the
// test unchanged.
#pragma once

#include "kernels/Catalogue.h"

namespace r2p {

// Tolerances, stored in their formats.
extern const long double ToleranceExtended; // 1E-18, mantissa 0x9392EE8E921D5D07
extern const double ToleranceDouble;        // 1E-15
extern const float ToleranceSingle;         // 1E-7
extern const double CoarseToleranceDouble;  // 0.1

// The tolerance of a precision, widened.
template <TPrecision P>
long double ToleranceOf()
{
    if constexpr (P == TPrecision::Extended) return ToleranceExtended;
    else if constexpr (P == TPrecision::Double) return ToleranceDouble;
    else return ToleranceSingle;
}

bool TestSpecialValuesExtended();
bool TestSpecialValuesDouble();
bool TestSpecialValuesSingle();

bool TestRangeExtended();
bool TestCoarseRangeDouble();
bool TestRangeDouble();
bool TestRangeSingle();

bool TestSmallArgumentsExtended();
bool TestSmallArgumentsDouble();
bool TestSmallArgumentsSingle();

} // namespace r2p
