// The accuracy of a loaded kernel, measured in a worker: the message that
// carries the result, and the program's side of the run.
#pragma once

#include "accuracy/UlpAccuracy.h"
#include "isolation/KernelWorker.h"

#include <string>

namespace r2p {

std::string AccuracyJson(const TKernelAccuracy& k);
// The kernel and precision come from the caller; the rest from the message.
TKernelAccuracy AccuracyOfJson(const std::string& json);

// Measures a loaded kernel as MeasureAccuracy does, in a worker, under the
// calling thread's control word. A kernel that changed the control word or
// the MXCSR has it said in FloatStateChange. Raises EKernelFault.
struct TIsolatedAccuracy {
    TKernelAccuracy Accuracy;
    std::string FloatStateChange;
};
TIsolatedAccuracy MeasureAccuracyInWorker(const TLoadedKernel& kernel, int points, uint64_t seed);

} // namespace r2p
