/*
 * Forwards each call to a free function and hands back any result unchanged; Pause blocks the
 * calling thread, which handles no events meanwhile.
 */
#include "app/MainFormHost.h"

#include <chrono>
#include <thread>

void TMainFormHost::Pause(int milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

TBenchMeasurement TMainFormHost::Bench1(TPrecision precision)
{
    return MeasureBench1(precision);
}

TBenchMeasurement TMainFormHost::Bench2(TPrecision precision)
{
    return MeasureBench2(precision);
}

TPriorityRaise TMainFormHost::RaisePriority()
{
    return RaiseThreadPriorityTwoSteps();
}
