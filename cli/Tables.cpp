// The rows of the tabular forms: each record as (column, text) cells, laid
// out in its table's columns.
#include "cli/Tables.h"

#include "kernels/NumberText.h"
#include "report/ReportFields.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace {
// One row: each cell with the column it belongs to.
using TCells = std::vector<std::pair<std::string, std::string>>;

// A number as the JSON form writes it (six significant digits, seventeen
// for the accuracy figures); empty where the JSON form writes null.
std::string Real(double v, int digits = 6) { return std::isfinite(v) ? SignificantText(v, digits) : std::string(); }
template <class TWhole>
std::string Whole(TWhole v)
{
    return std::to_string(v);
}
std::string Truth(bool b) { return b ? "true" : "false"; }

TCells Joined(TCells front, const TCells& back)
{
    front.insert(front.end(), back.begin(), back.end());
    return front;
}

// A record kind that has no rows in any table: the final report, the
// summary of the file comparison, the rounds of the live one.
template <class TOther>
std::vector<TCells> RowsOf(const TOther&)
{
    return {};
}

// A benchmark run: a row per timing.
std::vector<TCells> RowsOf(const TBenchmarkRunRecord& r)
{
    std::vector<TCells> rows;
    for (const auto& [timing, ns, score, switches, share] :
         {std::tuple<const char*, double, uint32_t, int64_t, double>{"Bench1", r.Bench1NanosecondsPerPoint,
                                                                     r.Bench1Score, r.Bench1InvoluntarySwitches,
                                                                     r.Bench1CpuShare},
          {"Bench2", r.Bench2NanosecondsPerPoint, r.Bench2Score, r.Bench2InvoluntarySwitches, r.Bench2CpuShare}})
        rows.push_back({{"kernel", NameField(r.Line)},
                        {"precision", PrecisionText(r.Precision)},
                        {"timing", timing},
                        {"ns_per_point", Real(ns)},
                        {"score", Whole(score)},
                        {"failed", Truth(r.Failed)},
                        {"involuntary_switches", Whole(switches)},
                        {"cpu_share", Real(share)},
                        {"shared", Truth(r.Shared)},
                        {"fault", r.Fault},
                        {"float_state_changed", r.FloatStateChange}});
    return rows;
}

std::vector<TCells> RowsOf(const TRepeatedRunRecord& r)
{
    std::vector<TCells> rows = RowsOf(r.Run);
    for (TCells& row : rows)
        row.emplace_back("repetition", Whole(r.Repetition));
    return rows;
}

// The statistics of an aggregate, in the order of the JSON form's keys.
const std::pair<const char*, double TSampleSummary::*> Statistics[] = {
    {"min", &TSampleSummary::Min},       {"median", &TSampleSummary::Median}, {"mean", &TSampleSummary::Mean},
    {"stddev", &TSampleSummary::StdDev}, {"cv", &TSampleSummary::Cv},         {"max", &TSampleSummary::Max}};

// An aggregate: a row per timing and statistic.
std::vector<TCells> RowsOf(const TBenchmarkAggregateRecord& r)
{
    const TKernelAggregate& a = r.Aggregate;
    std::vector<TCells> rows;
    for (const auto& [timing, ns, score] :
         {std::tuple<const char*, const TMetric*, const TMetric*>{"Bench1", &a.Bench1NanosecondsPerPoint,
                                                                  &a.Bench1Score},
          {"Bench2", &a.Bench2NanosecondsPerPoint, &a.Bench2Score}})
        for (const auto& [statistic, member] : Statistics)
            rows.push_back({{"kernel", r.Kernel},
                            {"precision", r.Precision},
                            {"aggregate", statistic},
                            {"timing", timing},
                            {"ns_per_point", Real(ns->Summary.*member)},
                            {"score", Real(score->Summary.*member)},
                            {"repetitions", Whole(r.Repetitions)},
                            {"failures", Whole(a.Failures)},
                            {"unstable", Truth(ns->Summary.Unstable)}});
    return rows;
}

// The figures of one timing's comparison, as the JSON form has them.
TCells ComparisonCells(const TComparison& c, double baseMedian, double newMedian)
{
    return {{"base_median", Real(baseMedian)},
            {"new_median", Real(newMedian)},
            {"change_percent", Real(c.ChangePercent)},
            {"ci_low_percent", Real(c.LowPercent)},
            {"ci_high_percent", Real(c.HighPercent)},
            {"p_value", Real(c.PValue)},
            {"verdict", VerdictText(c.Verdict)},
            {"too_few", Truth(c.TooFew)},
            {"beyond_fail_above", Truth(c.BeyondFailAbove)}};
}

// A kernel of the file comparison: a row per timing, or one row naming the
// file a kernel of one file only is in.
std::vector<TCells> RowsOf(const TComparedKernelRecord& r)
{
    const TCells kernel{{"kernel", r.Kernel}, {"precision", r.Precision}};
    if (!r.InBase || !r.InNew)
        return {Joined(kernel, {{"only_in", r.InBase ? "base" : "new"}})};
    std::vector<TCells> rows;
    for (const auto& [timing, c, before, after] :
         {std::tuple<const char*, const TComparison*, double, double>{
              "Bench1", &r.Comparison.Bench1NanosecondsPerPoint, r.BaseMedian1, r.NewMedian1},
          {"Bench2", &r.Comparison.Bench2NanosecondsPerPoint, r.BaseMedian2, r.NewMedian2}})
        rows.push_back(Joined(Joined(kernel, {{"timing", timing},
                                              {"base_repetitions", Whole(r.BaseRuns)},
                                              {"new_repetitions", Whole(r.NewRuns)}}),
                              Joined(ComparisonCells(*c, before, after),
                                     {{"base_has_no_runs", Truth(c->BaselineHasNoRuns)},
                                      {"new_has_no_runs", Truth(c->CandidateHasNoRuns)}})));
    return rows;
}

// The live comparison: a row per timing.
std::vector<TCells> RowsOf(const TLiveComparisonRecord& r)
{
    const TCells comparison{{"kernel", r.Kernel},
                            {"versus", r.Versus},
                            {"precision", r.Precision},
                            {"rounds", Whole(r.Rounds)},
                            {"failed_rounds", Whole(r.FailedRounds)},
                            {"seed", Whole(r.Seed)}};
    std::vector<TCells> rows;
    for (const auto& [timing, t] :
         {std::pair<const char*, const TLiveTiming*>{"Bench1", &r.Bench1}, {"Bench2", &r.Bench2}})
        rows.push_back(Joined(Joined(comparison, {{"timing", timing}}),
                              ComparisonCells(t->Comparison, t->BaseMedian, t->NewMedian)));
    return rows;
}

// The traps a kernel raised, by kind: "overflow 4, invalid 1".
std::string RaisedCell(const TKernelAccuracy& k)
{
    std::string out;
    for (const auto& [kind, count] : k.Raised)
        out += (out.empty() ? "" : ", ") + kind + " " + std::to_string(count);
    return out;
}

// A kernel's accuracy: a row per field (Radius, Angle).
std::vector<TCells> RowsOf(const TKernelAccuracy& k)
{
    constexpr int AccuracyDigits = 17; // as the JSON form writes the ulp figures
    std::vector<TCells> rows;
    for (const auto& [field, f] : {std::pair<const char*, const TFieldAccuracy*>{"Radius", &k.Radius},
                                   std::pair<const char*, const TFieldAccuracy*>{"Angle", &k.Angle}})
        rows.push_back({{"kernel", k.Kernel},
                        {"precision", PrecisionText(k.Precision)},
                        {"points", Whole(k.Points)},
                        {"field", field},
                        {"max_ulp", Real(f->MaxUlp, AccuracyDigits)},
                        {"mean_ulp", Real(f->MeanUlp(), AccuracyDigits)},
                        {"worst_x_bits", f->WorstXBits},
                        {"worst_y_bits", f->WorstYBits},
                        {"correctly_rounded", Whole(f->CorrectlyRounded)},
                        {"within_1_ulp", Whole(f->Within1Ulp)},
                        {"worse", Whole(f->Worse)},
                        {"raised", RaisedCell(k)},
                        {"fault", k.Fault},
                        {"float_state_changed", k.FloatStateChange}});
    return rows;
}

// A kernel's contract check: a row per property.
std::vector<TCells> RowsOf(const TCheckRecord& r)
{
    const TContractResult& c = r.Result;
    std::vector<TCells> rows;
    for (const TPropertyResult& p : c.Properties)
        rows.push_back({{"kernel", c.Kernel},
                        {"precision", PrecisionText(c.Precision)},
                        {"source", r.Source.empty() ? "built-in" : r.Source},
                        {"held", Truth(c.AllHeld())},
                        {"property", p.Property},
                        {"status", ProbeStatusText(p.Status)},
                        {"detail", p.Detail}});
    return rows;
}
} // namespace

const std::vector<std::string>& TableColumns(TTable table)
{
    static const std::vector<std::string> benchmark = {
        "kernel",   "precision",    "repetition", "aggregate", "timing",   "ns_per_point",
        "score",    "failed",       "involuntary_switches",    "cpu_share", "shared",
        "repetitions", "failures",  "unstable",   "fault",     "float_state_changed"};
    static const std::vector<std::string> continued = {};
    static const std::vector<std::string> compareFiles = {
        "kernel",         "precision",       "timing",       "base_repetitions", "new_repetitions",
        "base_median",    "new_median",      "change_percent", "ci_low_percent", "ci_high_percent",
        "p_value",        "verdict",         "too_few",      "beyond_fail_above", "base_has_no_runs",
        "new_has_no_runs", "only_in"};
    static const std::vector<std::string> compareLive = {
        "kernel",         "versus",         "precision",      "rounds",          "failed_rounds",
        "seed",           "timing",         "base_median",    "new_median",      "change_percent",
        "ci_low_percent", "ci_high_percent", "p_value",       "verdict",         "too_few",
        "beyond_fail_above"};
    static const std::vector<std::string> accuracy = {
        "kernel",     "precision",         "points",       "field", "max_ulp", "mean_ulp",
        "worst_x_bits", "worst_y_bits",    "correctly_rounded", "within_1_ulp", "worse", "raised",
        "fault",      "float_state_changed"};
    static const std::vector<std::string> check = {"kernel",   "precision", "source", "held",
                                                   "property", "status",    "detail"};
    switch (table) {
    case TTable::Benchmark: return benchmark;
    case TTable::BenchmarkAggregates: return continued;
    case TTable::CompareFiles: return compareFiles;
    case TTable::CompareLive: return compareLive;
    case TTable::Accuracy: return accuracy;
    case TTable::Check: return check;
    }
    return continued;
}

void TTableWriter::Begin(TTable table)
{
    const std::vector<std::string>& columns = TableColumns(table);
    if (columns.empty())
        return; // the rows continue the table begun before
    columns_ = columns;
    Header(columns_);
}

void TTableWriter::Write(const TRecord& record)
{
    if (columns_.empty())
        return;
    for (const TCells& cells : std::visit([](const auto& r) { return RowsOf(r); }, record)) {
        TTableRow row(columns_.size());
        for (const auto& [column, text] : cells) {
            const auto at = std::find(columns_.begin(), columns_.end(), column);
            if (at == columns_.end())
                throw std::logic_error("the table has no column '" + column + "'");
            row[static_cast<std::size_t>(at - columns_.begin())] = text;
        }
        Row(row);
    }
}
