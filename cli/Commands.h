// The verbs of rect2polar-cli. Each computes its records and hands them to
// the writer it is given; it returns the process exit status and throws
// EUsage for a bad argument (status 2), EReportNotWritten for a report
// that could not be written (status 4).
#pragma once

#include "cli/Arguments.h"
#include "cli/Writers.h"
#include "kernels/Catalogue.h"
#include "platform/TerminationSignals.h"

#include <functional>
#include <ostream>
#include <string>

namespace r2p {

// The streams of one run, and whether standard output and standard error
// are terminals (a terminal is shown lines as they come and a progress line).
struct TVerbStreams {
    std::istream& In;
    std::ostream& Out;
    std::ostream& Err;
    bool OutIsTerminal = false;
    bool ErrIsTerminal = false;
};

// A write to standard output that failed ends a verb before its next kernel
// run: the results could not reach the user anyway.
inline void StopIfOutputLost(const TVerbStreams& io)
{
    if (io.Out.bad())
        throw EOutputNotWritten();
}

// SIGINT, SIGTERM or SIGHUP while a verb runs kernels: the first ends the
// runs after the current one (said at once on standard error); the verb
// prints what it has, writes its --report, and returns InterruptedExit. A
// second signal of the same kind ends the program at once. A verb that may
// wait for input without end has its blocking calls Interrupted, so that
// the wait ends too.
TStopOnSignals StopOnSignals(const TVerbStreams& io,
                             TStopOnSignals::TBlockingCalls calls = TStopOnSignals::TBlockingCalls::Restarted);

// Thrown before a kernel's run once a stop was asked: it leaves the command
// that runs them, between two runs.
struct EInterrupted {};

inline void ThrowIfStopRequested(const TStopOnSignals& stop)
{
    if (stop.Requested())
        throw EInterrupted();
}

// The end of a verb a signal stopped: says on standard error how far it got
// ("2 of 5 runs") and what holds the results (kept, if not empty); returns
// the exit status 128 + the signal, as a shell shows a program it ended.
int InterruptedExit(const TStopOnSignals& stop, const TVerbStreams& io, const std::string& done,
                    const std::string& kept = {});

// A verb's run as planned: its typed plan bound to the code that runs it,
// a function of the writer and the streams to the exit status.
// A verb's run: its writer, its streams, and the program's catalogue (the
// built-in kernels and those of the libraries the command line loaded).
using TPlannedRun = std::function<int(TWriter& writer, const TVerbStreams& io, const TCatalogue& kernels)>;

// Each verb's plan from its arguments, one file per verb: what was asked,
// in the verb's own types, refused (EUsage) when it is not one thing to do,
// before any library is loaded or any kernel runs. The names of kernels are
// looked up when the run starts, among the lists the libraries joined.
TPlannedRun PlanKernels(const TArguments& args);
TPlannedRun PlanConvert(const TArguments& args);
TPlannedRun PlanValidate(const TArguments& args);
TPlannedRun PlanBenchmark(const TArguments& args);
TPlannedRun PlanAccuracy(const TArguments& args);
TPlannedRun PlanCompare(const TArguments& args);
TPlannedRun PlanReport(const TArguments& args);
TPlannedRun PlanCheck(const TArguments& args);

} // namespace r2p
