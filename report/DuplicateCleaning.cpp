#include "report/DuplicateCleaning.h"

#include "report/ReportFields.h"
#include "report/ReportOrdering.h"

void RemoveDuplicateResults(TReportLines& report)
{
    SortReportByPrecision(report);
    if (report.Count() < 2)
        return;
    auto key = [](const std::string& line) { return NameField(line) + PrecisionField(line); };
    for (int i = 0; i + 1 < report.Count(); ++i) {
        const std::string keyI = key(report.Get(i));
        int j = i + 1;
        while (j < report.Count()) {
            if (key(report.Get(j)) == keyI)
                report.Delete(j);
            else
                ++j;
        }
    }
}
