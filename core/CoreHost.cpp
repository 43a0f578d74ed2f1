#include "core/CoreHost.h"

#include "isolation/IsolatedRuns.h"

#include <chrono>
#include <thread>

namespace r2p {

void TCoreHost::Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

TBenchMeasurement TCoreHost::Bench1(TPrecision precision)
{
    return MeasureCurrentKernel(precision, false);
}

TBenchMeasurement TCoreHost::Bench2(TPrecision precision)
{
    return MeasureCurrentKernel(precision, true);
}

TPriorityRaise TCoreHost::RaisePriority()
{
    return RaiseThreadPriorityTwoSteps();
}

} // namespace r2p
