// Orderings of the report, both exchange sorts over adjacent lines of the
// report itself and both stable.
#pragma once

#include "report/ReportLines.h"

namespace r2p {

// Extended lines before Double lines before Single lines.
void SortReportByPrecision(TReportLines& report);
// Inside each run of adjacent lines of one precision, by the numeric value of
// the last field, smallest first. A last field that is not a number (a
// verdict) orders after every numeric one of the same precision; such lines
// keep their order among themselves.
void SortReportByRuntime(TReportLines& report);

} // namespace r2p
