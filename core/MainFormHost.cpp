/*
 * Carries out the core's host calls: a pause blocks the calling thread, and both timings share one
 * measuring routine, told apart by its flag.
 */
#include "core/MainFormHost.h"

#include "isolation/IsolatedRuns.h"

#include <chrono>
#include <thread>

void TMainFormHost::Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

TBenchMeasurement TMainFormHost::Bench1(TPrecision precision)
{
    return MeasureCurrentKernel(precision, false);
}

TBenchMeasurement TMainFormHost::Bench2(TPrecision precision)
{
    return MeasureCurrentKernel(precision, true);
}

TPriorityRaise TMainFormHost::RaisePriority()
{
    return RaiseThreadPriorityTwoSteps();
}
