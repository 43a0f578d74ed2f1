#include "report/ReportOrdering.h"

#include "report/ReportFields.h"

namespace {
// One exchange sort: passes over adjacent pairs until a pass exchanges nothing.
template <class TOutOfOrder>
void ExchangeSort(TReportLines& report, TOutOfOrder outOfOrder)
{
    bool exchanged;
    do {
        exchanged = false;
        const int n = report.Count();
        for (int i = 0; i + 1 < n; ++i) {
            if (outOfOrder(report.Get(i), report.Get(i + 1))) {
                report.Exchange(i, i + 1);
                exchanged = true;
            }
        }
    } while (exchanged);
}
} // namespace

void SortReportByPrecision(TReportLines& report)
{
    ExchangeSort(report, [](const std::string& a, const std::string& b) {
        const int ra = PrecisionRank(PrecisionField(a)), rb = PrecisionRank(PrecisionField(b));
        // Only the three names are ranked; any other field never moves.
        return ra >= 0 && rb >= 0 && rb < ra;
    });
}

void SortReportByRuntime(TReportLines& report)
{
    ExchangeSort(report, [](const std::string& a, const std::string& b) {
        const auto va = DecimalToDouble(LastField(a));
        const auto vb = DecimalToDouble(LastField(b));
        const bool later = va ? (vb && *vb < *va) : false;  // both numbers, b smaller
        const bool numberBelowText = !va && vb.has_value(); // a verdict above a number
        return (later || numberBelowText) && PrecisionField(a) == PrecisionField(b);
    });
}
