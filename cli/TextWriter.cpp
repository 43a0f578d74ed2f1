// The text form of the verbs' records: tab-separated report lines and
// one-line summaries, as a terminal shows them.
#include "cli/Writers.h"

#include <cstdio>
#include <ostream>

namespace {
std::string SeventeenDigits(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string FourDecimals(double v)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", v);
    return text;
}

std::string RaisedText(const TKernelAccuracy& k)
{
    std::string out;
    for (const auto& [kind, count] : k.Raised)
        out += (out.empty() ? "" : ", ") + kind + " " + std::to_string(count);
    return out.empty() ? "none" : out;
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
            out_ << name << ": " << text << '\n';
        out_ << "spread_class: " << r.SpreadClass << '\n';
        out_ << "max_spread_bench1: " << r.MaxSpreadPair.Bench1 << '\n';
        out_ << "max_spread_bench2: " << r.MaxSpreadPair.Bench2 << '\n';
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
};
} // namespace

std::unique_ptr<TWriter> MakeTextWriter(std::ostream& out, std::ostream& err)
{
    return std::make_unique<TTextWriter>(out, err);
}
