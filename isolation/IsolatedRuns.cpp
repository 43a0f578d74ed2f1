#include "isolation/IsolatedRuns.h"

#include "validation/Batteries.h"

#include <string>

namespace r2p {

namespace {
// Reads the worker's messages to "done" and ends it; each other message
// goes to the handler.
template <class F>
void ReadToDone(TKernelWorkerRun& run, F&& handle)
{
    for (TWorkerMessage m = run.Next(); m.Word != "done"; m = run.Next())
        handle(m);
    run.Finish();
}

// The fault with the benchmark point that makes the kernel fail on its own,
// or with word that no one point does.
EKernelFault LocatedFault(const TLoadedKernel& kernel, const EKernelFault& fault)
{
    try {
        TKernelWorkerRun run(kernel, WorkerLocate, {});
        ReadToDone(run, [](const TWorkerMessage&) {});
    } catch (const EKernelFault& located) {
        if (!located.Input().empty())
            return EKernelFault(fault.Subject(), fault.What(), located.Input());
    }
    return EKernelFault(fault.Subject(), fault.What() + " (no one point of its data fails alone)");
}
} // namespace

bool RunValidation(TPrecision precision, const TControlWordTestHost& host, TValidationFailure* failure)
{
    const std::optional<TLoadedKernel> kernel = LoadedKernelAt(precision, BoundIndex(precision));
    if (!kernel)
        return RunValidationBattery(precision, host, failure);
    const int precisionItem = host.Precision.ItemIndex();
    const int roundingItem = host.Rounding.ItemIndex();
    bool passed = false;
    try {
        TKernelWorkerRun run(*kernel, WorkerValidate,
                             {std::to_string(host.SettleDelayMs), std::to_string(precisionItem),
                              std::to_string(roundingItem)});
        ReadToDone(run, [&](const TWorkerMessage& m) {
            if (m.Word == "list") {
                const std::size_t space = m.Text.find(' ');
                const int item = std::stoi(m.Text.substr(space + 1));
                (m.Text.rfind("precision", 0) == 0 ? host.Precision : host.Rounding).SetItemIndex(item);
            } else if (m.Word == "repaint") {
                if (host.Repaint)
                    host.Repaint();
            } else if (m.Word == "pause") {
                if (host.Pause)
                    host.Pause(std::stoi(m.Text));
                run.Reply("go");
            } else if (m.Word == "verdict") {
                passed = m.Text == "passed";
            } else if (m.Word == "failure" && failure) {
                *failure = ValidationFailureOfJson(m.Text);
            }
        });
    } catch (const EKernelFault&) {
        host.Precision.SetItemIndex(precisionItem);
        host.Rounding.SetItemIndex(roundingItem);
        throw;
    }
    return passed;
}

TBenchMeasurement MeasureCurrentKernel(TPrecision precision, TTiming timing)
{
    const std::optional<TLoadedKernel> kernel = LoadedKernelAt(precision, BoundIndex(precision));
    if (!kernel)
        return MeasureTiming(timing, precision);
    return MeasureLoadedKernel(*kernel, timing);
}

TBenchMeasurement MeasureLoadedKernel(const TLoadedKernel& kernel, TTiming timing)
{
    TBenchMeasurement measurement;
    bool measured = false;
    try {
        TKernelWorkerRun run(kernel, WorkerBench, {WorkerTimingArgument(timing)});
        ReadToDone(run, [&](const TWorkerMessage& m) {
            if (m.Word == "bench") {
                measurement = MeasurementOfJson(m.Text);
                measured = true;
            }
        });
        if (!measured)
            throw EKernelFault(KernelSubject(kernel), "the kernel worker sent no measurement");
        measurement.FloatStateChange = run.FloatStateChange();
    } catch (const EKernelFault& fault) {
        throw LocatedFault(kernel, fault);
    }
    return measurement;
}

} // namespace r2p
