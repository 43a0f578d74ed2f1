#include "report/SpreadAnalysis.h"

#include "kernels/X87Primitives.h"
#include "platform/FloatEnvironment.h"
#include "report/ReportFields.h"

#include <clocale>
#include <cstdio>

namespace {
constexpr double GreenLimit = 2.0;
constexpr double YellowLimit = 5.0;
constexpr std::size_t VariantSuffixLength = 2;

std::string LineKey(const std::string& line, bool withPrecision)
{
    return withPrecision ? NameField(line) + PrecisionField(line) : NameField(line);
}

std::string Stem(const std::string& name)
{
    return name.size() > VariantSuffixLength ? name.substr(0, name.size() - VariantSuffixLength) : std::string();
}

bool EndsInVariantLetter(const std::string& name)
{
    return !name.empty() && name.back() >= 'a' && name.back() <= 'd';
}
} // namespace

double SpreadPercent(double a, double b)
{
    const double d = HeldAsDouble(X87Abs(static_cast<long double>(a) - b));
    const double m = HeldAsDouble((static_cast<long double>(a) + b) / 2);
    if (m == 0 && d == 0)
        return 0; // two zero values: no spread (0/0 would signal invalid operation)
    return HeldAsDouble((100.0L * d) / m);
}

std::string PercentText(double spread)
{
    TScopedX87Masked masked;
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", spread);
    return text;
}

TColor SpreadColor(double spread)
{
    TColor c = TColor::Green;
    if (spread > GreenLimit)
        c = TColor::Yellow;
    if (spread > YellowLimit)
        c = TColor::Red;
    return c;
}

double LineValue(const std::string& line) { return DecimalToDouble(ValueText(line)).value_or(0.0); }

void ComputeMaxSpread(const TReportLines& report, TSpreadFields& f)
{
    if (report.Count() < 2)
        return;
    f.Bench1Edit.Text.clear();
    f.Bench2Edit.Text.clear();
    f.FunctionNameEdit.Text.clear();
    f.MaxSpreadBenchPercentageEdit.Text.clear();
    f.MaxSpreadBenchPercentageEdit.Color = TColor::InfoBk;
    double max = 0;
    const int n = report.Count();
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const std::string& a = report.Get(i);
            const std::string& b = report.Get(j);
            const bool withPrecision = IsPrecisionName(PrecisionField(a));
            const std::string keyA = LineKey(a, withPrecision);
            if (keyA != LineKey(b, withPrecision))
                continue;
            const double spread = SpreadPercent(LineValue(a), LineValue(b));
            if (spread >= max) {
                f.Bench1Edit.Text = ValueText(a);
                f.Bench2Edit.Text = ValueText(b);
                max = spread;
                f.MaxSpreadBenchPercentageEdit.Text = PercentText(max);
                f.FunctionNameEdit.Text = keyA;
                f.MaxSpreadBenchPercentageEdit.Color = SpreadColor(max);
                if (f.Repaint)
                    f.Repaint();
            }
        }
    }
}

void ComputeAlignmentSpread(const TReportLines& report, TSpreadFields& f)
{
    if (report.Count() < 2)
        return;
    f.Bench1Edit.Text.clear();
    f.Bench2Edit.Text.clear();
    f.AlignMaxSpreadBenchPercentageEdit.Text.clear();
    f.AlignFunctionName1Edit.Text.clear();
    f.AlignFunctionName2Edit.Text.clear();
    double max = 0;
    const int n = report.Count();
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const std::string& a = report.Get(i);
            const std::string& b = report.Get(j);
            const std::string na = NameField(a), nb = NameField(b);
            if (Stem(na) != Stem(nb))
                continue;
            if (!EndsInVariantLetter(na) || !EndsInVariantLetter(nb))
                continue;
            const double spread = SpreadPercent(LineValue(a), LineValue(b));
            if (spread > max) {
                f.Bench1Edit.Text = ValueText(a);
                f.Bench2Edit.Text = ValueText(b);
                max = spread;
                f.AlignMaxSpreadBenchPercentageEdit.Text = PercentText(max);
                f.AlignFunctionName1Edit.Text = na;
                f.AlignFunctionName2Edit.Text = nb;
                if (f.Repaint)
                    f.Repaint();
            }
        }
    }
}
