#include "core/CoreHost.h"

#include "isolation/IsolatedRuns.h"

#include <chrono>
#include <thread>

namespace r2p {

void TCoreHost::Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

TBenchMeasurement TCoreHost::Bench(TTiming timing, TPrecision precision)
{
    return MeasureCurrentKernel(precision, timing);
}

TPriorityRaise TCoreHost::RaisePriority()
{
    return RaiseThreadPriorityTwoSteps();
}

} // namespace r2p
