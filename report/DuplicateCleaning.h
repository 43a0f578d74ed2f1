// Keeps the topmost line of each kernel and precision.
#pragma once

#include "report/ReportLines.h"

namespace r2p {

// Orders by precision, then deletes every line whose key (name followed by
// precision) already occurs on a line above it.
void RemoveDuplicateResults(TReportLines& report);

} // namespace r2p
