#include "report/DuplicateCleaning.h"

#include "report/ReportFields.h"
#include "report/ReportOrdering.h"

#include <string>
#include <unordered_set>
#include <utility>

namespace r2p {

void RemoveDuplicateResults(TReportLines& report)
{
    SortReportByPrecision(report);
    if (report.Count() < 2)
        return;
    // Deleting every line whose key occurs above it keeps the first line of
    // each key: one pass with the keys seen so far.
    std::unordered_set<std::string> seen;
    std::vector<std::string> kept;
    for (const std::string& line : report.Lines())
        if (seen.insert(LineKey(line)).second)
            kept.push_back(line);
    if (kept.size() != report.Lines().size())
        report.Assign(std::move(kept));
}

} // namespace r2p
