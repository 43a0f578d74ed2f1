// What the window core asks of its surroundings: the window's immediate
// repaint, the blocking pause of the control-word tests, the clipboard, the
// report's tab stops, the routine of each timing, the priority raise of
// "Benchmark All", and observers of each run. Every call has a default: the
// view calls do nothing, the pause sleeps, each timing runs the timing
// engine (in a worker process for a loaded kernel), the priority raise asks
// the system. The window, the command-line
// program and the tests override what they need.
#pragma once

#include "bench/TimingEngine.h"
#include "bench/Timings.h"
#include "kernels/Catalogue.h"
#include "platform/ThreadPriority.h"
#include "validation/ValidationFailure.h"

#include <cstdint>
#include <string>
#include <vector>

namespace r2p {

// What one timing of a benchmark driver run measured (TBenchMeasurement):
// the fastest run's nanoseconds per point and score, what the system saw of
// the runs, and the nanoseconds per point of each run in run order.
struct TTimingRecord {
    double NanosecondsPerPoint = 0;
    uint32_t Score = 0;
    int64_t InvoluntarySwitches = 0;
    double CpuShare = 0;
    std::vector<double> RunsNanosecondsPerPoint = {};
};

// One run of a benchmark driver, as it happened.
struct TBenchmarkRunRecord {
    TPrecision Precision;
    int Item;
    std::string Line;
    bool Failed;
    // Each timing's figures. A run is Shared when any of its timings' runs
    // was preempted or got less than SharedCpuShare of its wall time.
    TPerTiming<TTimingRecord> Timings = {};
    bool Shared = false;
    // A loaded kernel's run in its worker: what went wrong (the failure
    // line's reason), or what it changed of the floating-point state.
    std::string Fault = {};
    std::string FloatStateChange = {};
};

// One run of a validation command: the verdict line it appended.
struct TValidationRunRecord {
    TPrecision Precision;
    int Item;
    std::string Line;
    bool Passed;
    // A loaded kernel's run that ended in its worker without a verdict.
    std::string Fault = {};
    // What the failed run failed on; empty when it passed.
    TValidationFailure Failure = {};
    // The library of a loaded kernel; empty for a built-in one.
    std::string Source = {};
};

class TCoreHost {
public:
    virtual ~TCoreHost() = default;

    // The view: an immediate repaint of the window, the text put on the
    // clipboard, the report's five tab stops (set by FormCreate once the
    // report and the edits are emptied).
    virtual void Repaint() {}
    virtual void CopyToClipboard(const std::string& text) { (void)text; }
    virtual void SetReportTabStops() {}
    // Blocks the calling thread for the given time.
    virtual void Pause(int milliseconds);

    // The routine of a timing of a precision (Bench1, Bench2) and the
    // priority raise of "Benchmark All".
    virtual TBenchMeasurement Bench(TTiming timing, TPrecision precision);
    virtual TPriorityRaise RaisePriority();

    // Observers: a kernel's run begins (validation and each benchmark
    // driver run), a benchmark driver run ended, a validation verdict line
    // was appended, the priority raise was refused.
    virtual void OnKernelRunStart(TPrecision precision, int item) { (void)precision, (void)item; }
    virtual void OnBenchmarkRun(const TBenchmarkRunRecord& run) { (void)run; }
    virtual void OnValidationRun(const TValidationRunRecord& run) { (void)run; }
    virtual void OnPriorityRefused() {}
    // A loaded kernel failed in its worker (crash, hang, exit, ...) or changed
    // the floating-point state: one line that says which kernel and what
    // happened. The run itself has become a failure line or verdict.
    virtual void OnKernelFault(const std::string& message) { (void)message; }
};

// A host that passes every call on to another one; a host that adds to an
// existing one (the window over the host a test installed) overrides only
// its own calls.
class TCoreHostRelay : public TCoreHost {
public:
    explicit TCoreHostRelay(TCoreHost& inner) : Inner(&inner) {}

    void Repaint() override { Inner->Repaint(); }
    void CopyToClipboard(const std::string& text) override { Inner->CopyToClipboard(text); }
    void SetReportTabStops() override { Inner->SetReportTabStops(); }
    void Pause(int milliseconds) override { Inner->Pause(milliseconds); }
    TBenchMeasurement Bench(TTiming timing, TPrecision precision) override { return Inner->Bench(timing, precision); }
    TPriorityRaise RaisePriority() override { return Inner->RaisePriority(); }
    void OnKernelRunStart(TPrecision precision, int item) override { Inner->OnKernelRunStart(precision, item); }
    void OnBenchmarkRun(const TBenchmarkRunRecord& run) override { Inner->OnBenchmarkRun(run); }
    void OnValidationRun(const TValidationRunRecord& run) override { Inner->OnValidationRun(run); }
    void OnPriorityRefused() override { Inner->OnPriorityRefused(); }
    void OnKernelFault(const std::string& message) override { Inner->OnKernelFault(message); }

protected:
    TCoreHost* Inner;
};

} // namespace r2p
