// The text form of the verbs' records: tab-separated report lines and
// one-line summaries, as a terminal shows them.
#include "cli/Writers.h"

#include "bench/Statistics.h"
#include "kernels/NumberText.h"

#include <cstdio>
#include <tuple>
#include <ostream>

namespace {
// Every number goes through the formatting of kernels/NumberText.h, which
// rounds to nearest whatever rounding the kernels run under.
std::string SeventeenDigits(double v) { return SignificantText(v, 17); }
std::string SixDigits(double v) { return SignificantText(v, 6); }
std::string Fixed(double v, int decimals) { return FixedText(v, decimals); }
std::string FourDecimals(double v) { return FixedText(v, 4); }

std::string RaisedText(const TKernelAccuracy& k)
{
    std::string out;
    for (const auto& [kind, count] : k.Raised)
        out += (out.empty() ? "" : ", ") + kind + " " + std::to_string(count);
    return out.empty() ? "none" : out;
}

std::string Percent(double fraction) { return Fixed(fraction * 100, 2) + "%"; }

std::string SignedPercent(double percent) { return (percent > 0 ? "+" : "") + Fixed(percent, 2) + "%"; }

// min, median, mean, stddev and cv of one figure, tab-separated.
std::string SummaryColumns(const TSampleSummary& s, int decimals)
{
    return Fixed(s.Min, decimals) + '\t' + Fixed(s.Median, decimals) + '\t' + Fixed(s.Mean, decimals) + '\t' +
           Fixed(s.StdDev, decimals) + '\t' + Percent(s.Cv);
}

// What a comparison of one timing says, in words.
std::string ComparisonVerdict(const TComparison& c, std::size_t baseRuns, std::size_t newRuns, const TCompareSummary& s)
{
    if (c.CandidateHasNoRuns || c.BaselineHasNoRuns)
        return std::string("no successful runs in ") + (c.CandidateHasNoRuns ? s.NewFile : s.BaseFile) +
               (c.SlowerBeyondThreshold ? ": counted as slower" : "");
    if (c.TooFew)
        return "too few repetitions for the test (" + std::to_string(baseRuns) + " vs " + std::to_string(newRuns) +
               ": the smallest possible p is " + SixDigits(MinimumAchievablePValue(baseRuns, newRuns)) + ")";
    if (!c.Significant)
        return "not significant";
    std::string out = std::string("significant: ") + (c.MedianChangePercent > 0 ? "slower" : "faster");
    if (c.SlowerBeyondThreshold)
        out += ", beyond " + SixDigits(*s.FailAbovePercent) + "%";
    return out;
}

// The text form names the window's result fields (the JSON keys) by what
// they hold after report spread and clean. The alignment analysis runs last
// and leaves its pair's two values in Bench1Edit and Bench2Edit.
std::string FieldLabel(const std::string& key)
{
    static const std::pair<const char*, const char*> Labels[] = {
        {"Bench1Edit", "alignment value 1"},
        {"Bench2Edit", "alignment value 2"},
        {"MaxSpreadBenchPercentageEdit", "max spread [%]"},
        {"FunctionNameEdit", "function name"},
        {"AlignMaxSpreadBenchPercentageEdit", "alignment max spread [%]"},
        {"AlignFunctionName1Edit", "alignment function name 1"},
        {"AlignFunctionName2Edit", "alignment function name 2"},
    };
    for (const auto& [edit, label] : Labels)
        if (key == edit)
            return label;
    return key;
}

std::string OrDash(const std::string& text) { return text.empty() ? "-" : text; }

class TTextWriter final : public TWriter {
public:
    TTextWriter(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    void Kernel(const TKernelRecord& r) override
    {
        out_ << r.Kernel << '\t' << r.Precision << '\t' << r.AlignmentDigit;
        // A loaded kernel's line also names its library; built-in lines keep their three fields.
        if (!r.Source.empty())
            out_ << '\t' << r.Source;
        out_ << '\n';
    }

    void Point(const TPointRecord& r) override
    {
        out_ << r.Kernel << ' ' << r.Precision << " (" << r.X << ", " << r.Y << "): ";
        if (!r.Error.empty())
            out_ << "error: " << r.Error << '\n';
        else
            out_ << "Radius " << r.Radius << " [" << r.RadiusBits << "]  Angle " << r.Angle << " [" << r.AngleBits
                 << "]\n";
    }

    void BadLine(const TBadLineRecord& r) override
    {
        out_.flush(); // the results before it come first
        err_ << "rect2polar-cli: " << r.Message << '\n';
    }

    void Verdict(const TValidationRunRecord& r) override { out_ << r.Line << '\n'; }
    void BenchmarkRun(const TBenchmarkRunRecord& r) override { out_ << r.Line << '\n'; }

    void Benchmark(const TBenchmarkSummary& r) override
    {
        for (const auto& line : r.Report)
            out_ << line << '\n';
        out_ << "Max Spread [%]: " << OrDash(r.MaxSpread) << "  Function Name: " << OrDash(r.FunctionName) << "  ("
             << r.SpreadClass << ")\n";
    }

    void Report(const TReportSummary& r) override
    {
        for (const auto& line : r.Lines)
            out_ << line << '\n';
        if (!r.WithFields)
            return;
        for (const auto& [name, text] : r.Fields)
            out_ << FieldLabel(name) << ": " << text << '\n';
        out_ << "spread class: " << r.SpreadClass << '\n';
        out_ << "max spread value 1: " << r.MaxSpreadPair.Bench1 << '\n';
        out_ << "max spread value 2: " << r.MaxSpreadPair.Bench2 << '\n';
    }

    void AccuracyHeader() override
    {
        out_ << "kernel\tprecision\tfield\tmax_ulp\tmean_ulp\tcorrectly_rounded\twithin_1_ulp\tworse\traised\tworst (x, "
                "y bits)\n";
    }

    void Accuracy(const TKernelAccuracy& k) override
    {
        for (const auto& [field, f] : {std::pair<const char*, const TFieldAccuracy*>{"Radius", &k.Radius},
                                       std::pair<const char*, const TFieldAccuracy*>{"Angle", &k.Angle}}) {
            out_ << k.Kernel << '\t' << PrecisionText(k.Precision) << '\t' << field << '\t' << SeventeenDigits(f->MaxUlp)
                 << '\t' << FourDecimals(f->MeanUlp()) << '\t' << f->CorrectlyRounded << '\t' << f->Within1Ulp << '\t'
                 << f->Worse << '\t' << RaisedText(k) << '\t' << f->WorstXBits << ' ' << f->WorstYBits << '\n';
        }
    }

    void RepeatedBenchmarkRun(const TBenchmarkRunRecord& r, int) override { BenchmarkRun(r); }

    void BenchmarkAggregateHeader() override
    {
        out_ << "kernel\tprecision\ttiming\truns\tmin_ns\tmedian_ns\tmean_ns\tstddev_ns\tcv\tmin_score\tmedian_score\t"
                "mean_score\tstddev_score\tcv_score\tstability\n";
    }

    void BenchmarkAggregate(const TBenchmarkAggregateRecord& r) override
    {
        const TKernelAggregate& a = r.Aggregate;
        for (const auto& [timing, ns, score] :
             {std::tuple<const char*, const TMetric*, const TMetric*>{"Bench1", &a.Bench1NanosecondsPerPoint,
                                                                      &a.Bench1Score},
              {"Bench2", &a.Bench2NanosecondsPerPoint, &a.Bench2Score}}) {
            out_ << r.Kernel << '\t' << r.Precision << '\t' << timing << '\t' << ns->Summary.Count;
            if (a.Failures > 0)
                out_ << " (" << a.Failures << " failed)";
            out_ << '\t' << SummaryColumns(ns->Summary, 3) << '\t' << SummaryColumns(score->Summary, 2) << '\t'
                 << (ns->Summary.Unstable ? "UNSTABLE (cv > 2%)" : "stable") << '\n';
        }
    }

    void ComparedKernel(const TComparedKernelRecord& r, const TCompareSummary& s) override
    {
        if (!header_) {
            out_ << "kernel\tprecision\ttiming\tbase_runs\tnew_runs\tbase_median_ns\tnew_median_ns\tchange\tp\tverdict\n";
            header_ = true;
        }
        if (!r.InBase || !r.InNew) {
            out_ << r.Kernel << '\t' << r.Precision << "\t-\tonly in " << (r.InBase ? s.BaseFile : s.NewFile) << '\n';
            return;
        }
        for (const auto& [timing, c, before, after] :
             {std::tuple<const char*, const TComparison*, double, double>{
                  "Bench1", &r.Comparison.Bench1NanosecondsPerPoint, r.BaseMedian1, r.NewMedian1},
              {"Bench2", &r.Comparison.Bench2NanosecondsPerPoint, r.BaseMedian2, r.NewMedian2}})
            out_ << r.Kernel << '\t' << r.Precision << '\t' << timing << '\t' << r.BaseRuns << '\t' << r.NewRuns << '\t'
                 << Fixed(before, 3) << '\t' << Fixed(after, 3) << '\t' << SignedPercent(c->MedianChangePercent) << '\t'
                 << SixDigits(c->PValue) << '\t' << ComparisonVerdict(*c, r.BaseRuns, r.NewRuns, s) << '\n';
    }

    void Compare(const TCompareSummary& r) override
    {
        out_ << "alpha " << SixDigits(r.Alpha);
        if (!r.FailAbovePercent) {
            out_ << '\n';
            return;
        }
        out_ << "; significantly slower by more than " << SixDigits(*r.FailAbovePercent) << "%: ";
        if (r.Slower.empty())
            out_ << "none";
        for (std::size_t i = 0; i < r.Slower.size(); ++i)
            out_ << (i ? ", " : "") << r.Slower[i];
        out_ << '\n';
    }

    // The kernel's line (name, precision, source, "held" or "not held"),
    // then one indented line per property: its status, padded to the
    // longest ("did not return"), the property, and what broke it.
    void Check(const TCheckRecord& r) override
    {
        const TContractResult& c = r.Result;
        out_ << c.Kernel << ' ' << PrecisionText(c.Precision) << " (" << (r.Source.empty() ? "built-in" : r.Source)
             << "): " << (c.AllHeld() ? "held" : "not held") << '\n';
        for (const TPropertyResult& p : c.Properties) {
            char status[32];
            std::snprintf(status, sizeof status, "%-14s", ProbeStatusText(p.Status));
            out_ << "  " << status << "  " << p.Property;
            if (!p.Detail.empty())
                out_ << ": " << p.Detail;
            out_ << '\n';
        }
    }

private:
    std::ostream& out_;
    std::ostream& err_;
    bool header_ = false; // the compare table's header is printed
};
} // namespace

std::unique_ptr<TWriter> MakeTextWriter(std::ostream& out, std::ostream& err)
{
    return std::make_unique<TTextWriter>(out, err);
}
