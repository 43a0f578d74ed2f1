// The accuracy of a loaded kernel: its calls run in a worker, the ulps are
// judged here on their facts. Only the CLI links it, so the window does not
// depend on MPFR.
#pragma once

#include "accuracy/UlpAccuracy.h"
#include "isolation/KernelWorker.h"

#include <string>

namespace r2p {

// Measures a loaded kernel as MeasureAccuracy does, under the calling
// thread's control word. A kernel that changed the control word or the
// MXCSR has it said in FloatStateChange. Raises EKernelFault.
struct TIsolatedAccuracy {
    TKernelAccuracy Accuracy;
    std::string FloatStateChange;
};
TIsolatedAccuracy MeasureAccuracyInWorker(const TKernelId& kernel, int points, uint64_t seed);

} // namespace r2p
