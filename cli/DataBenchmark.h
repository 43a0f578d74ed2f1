// benchmark --data FILE and benchmark --classes (cli/DataBenchmark.cpp):
// timings beside the defined benchmark, planned apart from it.
#pragma once

#include "cli/Commands.h"

#include <optional>

namespace r2p {

// The run of benchmark --data FILE or --classes; nullopt when neither
// was given (the defined benchmark runs). Refused (EUsage) with the
// options of the defined benchmark alone (--report, --bench-test,
// --repetitions).
std::optional<TPlannedRun> PlanDataBenchmark(const TArguments& args);

// The defined benchmark's run followed, for each target kernel with an array
// entry (ABI version 2), by a row of that entry timed over the benchmark's
// data as Bench1 times the kernel (2001 passes over its 1000 points), in the
// text and JSON forms (the tables keep the runs' columns only). The report
// lines stay the one-point kernel's. Without --kernel or --all (Bench Test)
// or with --repetitions, the run alone.
TPlannedRun WithArrayForms(const TArguments& args, TPlannedRun defined);

} // namespace r2p
