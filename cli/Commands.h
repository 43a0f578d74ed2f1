// The verbs of rect2polar-cli. Each computes its records and hands them to
// the writer it is given; it returns the process exit status and throws
// EUsage for a bad argument (status 2), EReportNotWritten for a report
// that could not be written (status 4).
#pragma once

#include "cli/Arguments.h"
#include "cli/Writers.h"

#include <ostream>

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

int KernelsCommand(const TArguments& args, TWriter& writer, const TVerbStreams& io);
int ConvertCommand(const TArguments& args, TWriter& writer, const TVerbStreams& io);
int ValidateCommand(const TArguments& args, TWriter& writer, const TVerbStreams& io);
int BenchmarkCommand(const TArguments& args, TWriter& writer, const TVerbStreams& io);
int AccuracyCommand(const TArguments& args, TWriter& writer, const TVerbStreams& io);
int CompareCommand(const TArguments& args, TWriter& writer, const TVerbStreams& io);
int ReportCommand(const TArguments& args, TWriter& writer, const TVerbStreams& io);
int CheckCommand(const TArguments& args, TWriter& writer, const TVerbStreams& io);

} // namespace r2p
