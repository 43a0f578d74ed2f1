// Keeps the topmost line of each kernel and precision.
#pragma once

#include "report/ReportLines.h"

// Orders by precision, then deletes every line whose key (name followed by
// precision) already occurs on a line above it.
void RemoveDuplicateResults(TReportLines& report);
