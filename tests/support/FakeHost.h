// A host for the window core in tests: it counts repaints and records the
// pauses, and runs whichever of the calls a test scripts in Fake; a call
// left unscripted keeps the default of TCoreHost (the pause sleeps,
// each timing times the kernel, the priority raise asks the system).
#pragma once

#include "core/CoreHost.h"
#include "core/MainCore.h"

#include <functional>
#include <string>
#include <vector>

namespace r2p {

class TFakeHost : public TCoreHost {
public:
    struct {
        std::function<void()> Repaint;
        std::function<void(int)> Pause;
        std::function<void(const std::string&)> CopyToClipboard;
        TPerTiming<std::function<TBenchMeasurement(TPrecision)>> Bench;
        std::function<TPriorityRaise()> RaisePriority;
        std::function<void(TPrecision, int)> OnKernelRunStart;
        std::function<void(const TBenchmarkRunRecord&)> OnBenchmarkRun;
        std::function<void(const TValidationRunRecord&)> OnValidationRun;
        std::function<void()> OnPriorityRefused;
    } Fake;
    int Repaints = 0;
    std::vector<int> Pauses;

    void Repaint() override
    {
        ++Repaints;
        if (Fake.Repaint)
            Fake.Repaint();
    }
    void Pause(int milliseconds) override
    {
        Pauses.push_back(milliseconds);
        if (Fake.Pause)
            Fake.Pause(milliseconds);
        else
            TCoreHost::Pause(milliseconds);
    }
    void CopyToClipboard(const std::string& text) override
    {
        if (Fake.CopyToClipboard)
            Fake.CopyToClipboard(text);
    }
    TBenchMeasurement Bench(TTiming timing, TPrecision precision) override
    {
        return Fake.Bench[timing] ? Fake.Bench[timing](precision) : TCoreHost::Bench(timing, precision);
    }
    TPriorityRaise RaisePriority() override
    {
        return Fake.RaisePriority ? Fake.RaisePriority() : TCoreHost::RaisePriority();
    }
    void OnKernelRunStart(TPrecision precision, int item) override
    {
        if (Fake.OnKernelRunStart)
            Fake.OnKernelRunStart(precision, item);
    }
    void OnBenchmarkRun(const TBenchmarkRunRecord& run) override
    {
        if (Fake.OnBenchmarkRun)
            Fake.OnBenchmarkRun(run);
    }
    void OnValidationRun(const TValidationRunRecord& run) override
    {
        if (Fake.OnValidationRun)
            Fake.OnValidationRun(run);
    }
    void OnPriorityRefused() override
    {
        if (Fake.OnPriorityRefused)
            Fake.OnPriorityRefused();
    }
};

// A window core on its own fake host.
struct TFakeHostedCore : TMainCore {
    TFakeHost host;
    TFakeHostedCore() { SetHost(host); }
    // Over a test's catalogue (one its libraries joined).
    explicit TFakeHostedCore(TCatalogue& catalogue) : TMainCore(catalogue) { SetHost(host); }
};

} // namespace r2p
