/*
 * Runs a kernel's accuracy measurement through one worker session and, when the measurement hands
 * back a call that changed the floating-point state, turns its facts into text.
 */
#include "isolation/accuracy/AccuracyMessage.h"

#include "isolation/IsolatedRuns.h"

namespace r2p {

TIsolatedAccuracy MeasureAccuracyInWorker(const TKernelId& kernel, int points, uint64_t seed)
{
    TWorkerRunner session(kernel);
    std::optional<TCallFacts> changed;
    TIsolatedAccuracy result;
    result.Accuracy = MeasureRunnerAccuracy(session, kernel.Name, points, seed, changed);
    if (changed)
        result.FloatStateChange = FloatStateChangeOf(*changed);
    return result;
}

} // namespace r2p
