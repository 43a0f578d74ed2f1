// rect2polar-cli's command line as a function: the program's arguments (without
// its name) and the streams to use; the exit status. main() adds only the
// program's own standard output and its end.
#pragma once

#include "cli/Commands.h"

#include <string>
#include <vector>

namespace r2p {

// Parses the words after the verb table, runs the verb on io and returns
// the exit status; a bad argument, a report not written or any other
// failure is one line on io.Err ("rect2polar-cli: ...") and its status.
// A failed write of io.Out ends the verb with ExitReportNotWritten, unsaid:
// the caller knows the reason.
// With planOnly, the words are parsed and the verb's plan made (every
// option value checked) and nothing runs: no library is loaded, no kernel
// called, nothing written but a refusal; 0 when the words make a run.
int RunCommandLine(const std::vector<std::string>& args, const TVerbStreams& io, bool planOnly = false);

} // namespace r2p
