#include "report/ReportOrdering.h"

#include "report/ReportFields.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <utility>

namespace r2p {

namespace {
// Both orderings are exchange sorts: passes over adjacent pairs, exchanging a
// pair that is out of order, until a pass exchanges nothing. A line that the
// comparison never exchanges with a neighbour of another kind stays where it
// is and no line crosses it, so the report falls into runs that no line
// leaves; inside a run "out of order" means "the second key is less than the
// first". The exchange sort's result is then the stable sort of each run by
// that key, which is what is computed here, on keys read once per line and in
// n log n steps instead of the exchange sort's n squared.
// RunOf[i] numbers the run of line i; lines of one run are adjacent.
template <class TKey>
void SortRunsStably(TReportLines& report, const std::vector<int>& runOf, const std::vector<TKey>& key)
{
    const std::size_t n = runOf.size();
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    for (std::size_t begin = 0; begin < n;) {
        std::size_t end = begin + 1;
        while (end < n && runOf[end] == runOf[begin])
            ++end;
        std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(begin),
                         order.begin() + static_cast<std::ptrdiff_t>(end),
                         [&key](std::size_t a, std::size_t b) { return key[a] < key[b]; });
        begin = end;
    }
    if (std::is_sorted(order.begin(), order.end()))
        return; // nothing out of order: the report is left untouched
    const auto& lines = report.Lines();
    std::vector<std::string> sorted;
    sorted.reserve(n);
    for (std::size_t i : order)
        sorted.push_back(lines[i]);
    report.Assign(std::move(sorted));
}
} // namespace

void SortReportByPrecision(TReportLines& report)
{
    // Only the three names are ranked; a line with any other precision field
    // is never exchanged, so it is a run of its own and ends the run above it.
    const auto& lines = report.Lines();
    std::vector<int> rank, runOf;
    int run = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        rank.push_back(PrecisionRank(PrecisionField(lines[i])));
        if (i > 0 && (rank[i] < 0 || rank[i - 1] < 0))
            ++run;
        runOf.push_back(run);
    }
    SortRunsStably(report, runOf, rank);
}

void SortReportByRuntime(TReportLines& report)
{
    // Lines are exchanged only with a neighbour of the same precision field:
    // the runs are the adjacent lines of one precision. Numbers order by
    // value; a last field that is not a number orders after all of them.
    const auto& lines = report.Lines();
    std::vector<std::pair<bool, double>> key;
    std::vector<int> runOf;
    std::string previous;
    int run = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::optional<double> value = DecimalToDouble(LastField(lines[i]));
        key.emplace_back(!value.has_value(), value.value_or(0.0));
        std::string precision = PrecisionField(lines[i]);
        if (i > 0 && precision != previous)
            ++run;
        runOf.push_back(run);
        previous = std::move(precision);
    }
    SortRunsStably(report, runOf, key);
}

} // namespace r2p
