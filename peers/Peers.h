// Modern peers of the kernels, as functions of the kernels' shape: the C
// library's hypot and atan2 in all three precisions and SLEEF's vectorised
// atan2 and hypot (SSE2 widths) in Double and Single. The vector forms come
// both as point-at-a-time functions (for the accuracy measurement) and as
// whole-array loops (for timing, two or four points per call).
#pragma once

#include "kernels/ComplexDataTypes.h"

#include <cstddef>

namespace r2p {

// glibc's hypotl and atan2l run on the x87 unit under the control word in
// force and may trap under the program's unmasked word: call them under a
// masked word (TScopedX87Masked).
void GlibcPolarExtended(const TComplexRectExtended& in, TComplexPolarExtended& out);
void GlibcPolarDouble(const TComplexRectDouble& in, TComplexPolarDouble& out);
void GlibcPolarSingle(const TComplexRectSingle& in, TComplexPolarSingle& out);

// Sleef_hypotd2_u05 and Sleef_atan2d2_u10 (0.5 and 1.0 ulp bounds), one point
// in both lanes; Sleef_hypotf4_u05 and Sleef_atan2f4_u10 in all four lanes.
void SleefPolarDouble(const TComplexRectDouble& in, TComplexPolarDouble& out);
void SleefPolarSingle(const TComplexRectSingle& in, TComplexPolarSingle& out);

// The same over arrays, two (Double) or four (Single) points per call; a
// count that is not a multiple is finished one point at a time.
void SleefPolarDoubleArray(const TComplexRectDouble* in, TComplexPolarDouble* out, std::size_t count);
void SleefPolarSingleArray(const TComplexRectSingle* in, TComplexPolarSingle* out, std::size_t count);

} // namespace r2p
