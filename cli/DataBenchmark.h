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

} // namespace r2p
