// The commands of the core on one kernel, and the order of the batch
// commands: each takes the kernel it runs and returns its record (the
// verdict line or benchmark line, and what went wrong). The window's
// buttons show a record in their fields and captions; the command-line
// program prints it. Neither decides where a kernel runs: the runs of
// isolation/IsolatedRuns do (this process for a built-in kernel, a worker
// for a loaded one).
#pragma once

#include "bench/Repetitions.h"
#include "bench/TimingEngine.h"
#include "core/CoreHost.h"
#include "core/RadioGroupState.h"
#include "isolation/KernelWorker.h"
#include "report/ReportLines.h"
#include "report/SpreadAnalysis.h"
#include "validation/RobustnessChecks.h"

#include <functional>
#include <string>
#include <vector>

namespace r2p {

// What the commands need before their first run: the processor's features
// read and the benchmark's data sets made (the window does both when it is
// created).
void PrepareKernelCommands();

// The two control-word lists as the window has them after creation, with
// their handlers, which set the x87 precision and rounding control of this
// thread when the selection changes.
TRadioGroupState PrecisionControlList();
TRadioGroupState RoundingControlList();
void ApplyPrecisionControlItem(int item);
void ApplyRoundingControlItem(int item);
// The control-word test's view of two such lists.
TSelectionListRef SelectionListOf(TRadioGroupState& list);

// The defined battery on a kernel of the lists, run on the precision's slot
// (bound to the kernel first unless it is bound already; an item off the
// list leaves the slot as it is). The record holds the verdict line; a
// failed run says what it failed on, or, for a loaded kernel that ended in
// its worker without a verdict, its fault. Never raises: any exception
// makes the run a failed one.
TValidationRunRecord ValidateKernel(const TCatalogue& catalogue, TKernelRef kernel, const TControlWordTestHost& host);

// A timing of a precision (Bench1 or Bench2) of the kernel being run.
using TBenchTiming = std::function<TBenchMeasurement(TTiming, TPrecision)>;
// Every timing of the kernel's slot, as the previous command binds it.
TBenchMeasurement MeasureSlot(TTiming timing, TPrecision precision);

// Every timing of a kernel of the lists (bound to its slot as for
// validation), and the benchmark line they give; whatever fails on the way
// makes the record a failure line, with a loaded kernel's fault. Never raises.
TBenchmarkRunRecord BenchmarkKernel(const TCatalogue& catalogue, TKernelRef kernel, const TBenchTiming& timing);
// The same for a kernel of a library that the lists need not hold (the
// live comparison's sides): its line names the id's kernel and alignment
// digit; item is the record's Item.
TBenchmarkRunRecord BenchmarkKernel(const TKernelId& kernel, int item, const TBenchTiming& timing);
// The failure line of a run whose line could not be reported.
TBenchmarkRunRecord FailedBenchmarkRun(const TBenchmarkRunRecord& run, std::string fault);

// The report after a measured benchmark line is in: ordered by precision,
// then by runtime, and its maximum spread computed (each new maximum passed
// to the observer as it is found).
TSpreadResult ArrangeReportAfterBenchmark(TReportLines& report, const TSpreadObserver& observer);

// The message for a loaded kernel whose benchmark run changed the
// floating-point state.
std::string FloatStateChangeMessage(const TKernelId& kernel, const std::string& change);

// The priority raise of "Benchmark All": refused for an ordinary user, the
// runs go on at the current priority and onRefused is told; any other
// failure raises.
void RaiseBatchPriority(TPriorityRaise outcome, const std::function<void()>& onRefused);

// The kernel runs of the batch commands, in order: every item of a list;
// "Validate All" and "Benchmark All" (every list, Extended, Double, Single);
// the rounds of "Bench Test" over one list (for each item, the whole list
// and then that item), which it runs for the lists in BenchTestRoundLists.
std::vector<TKernelRef> ListOrder(const TCatalogue& catalogue, TPrecision precision);
std::vector<TKernelRef> EveryListOrder(const TCatalogue& catalogue);
std::vector<TKernelRef> BenchTestRounds(const TCatalogue& catalogue, TPrecision precision);
// The kernel runs of "Bench Test" in all: each list's benchmark, "Benchmark
// All", then the rounds of each list.
int BenchTestRunCount(const TCatalogue& catalogue);
inline constexpr TPrecision BenchTestRoundLists[] = {TPrecision::Single, TPrecision::Double, TPrecision::Extended};

} // namespace r2p
