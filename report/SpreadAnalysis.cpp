#include "report/SpreadAnalysis.h"

#include "kernels/X87Primitives.h"
#include "platform/FloatEnvironment.h"
#include "report/ReportFields.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace {
constexpr double GreenLimit = 2.0;
constexpr double YellowLimit = 5.0;
constexpr std::size_t VariantSuffixLength = 2;

// What the analyses use of a line, read once.
struct TSpreadLine {
    std::string Name, Key, ValueText;
    double Value = 0;
    bool Result = false;
    bool Ranked = false; // the precision field is one of the three names
};

std::vector<TSpreadLine> ReadSpreadLines(const TReportLines& report)
{
    std::vector<TSpreadLine> lines;
    lines.reserve(report.Lines().size());
    for (const std::string& line : report.Lines())
        lines.push_back({NameField(line), LineKey(line), ValueText(line), LineValue(line), IsResultLine(line),
                         IsPrecisionName(PrecisionField(line))});
    return lines;
}

// Line indices by a text of the line, in report order.
using TGroups = std::unordered_map<std::string, std::vector<int>>;
// For each line, the lines it may pair with (nullptr: none).
using TPartners = std::vector<const std::vector<int>*>;

std::string Stem(const std::string& name)
{
    return name.size() > VariantSuffixLength ? name.substr(0, name.size() - VariantSuffixLength) : std::string();
}

bool EndsInVariantLetter(const std::string& name)
{
    return !name.empty() && name.back() >= 'a' && name.back() <= 'd';
}

// SpreadPercent of two lines' values, worked out once for each pair of
// distinct values when there are few of them, as with the runtimes of one
// machine: the same values give the same spread, so a one-kernel report of
// thousands of lines costs table look-ups instead of x87 divisions.
class TSpreadOfLines {
public:
    explicit TSpreadOfLines(const std::vector<TSpreadLine>& lines) : lines_(lines)
    {
        std::vector<uint64_t> bits;
        for (const TSpreadLine& l : lines)
            bits.push_back(std::bit_cast<uint64_t>(l.Value));
        std::vector<uint64_t> distinct = bits;
        std::sort(distinct.begin(), distinct.end());
        distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
        if (distinct.size() > MaxDistinct)
            return;
        distinct_ = distinct.size();
        for (uint64_t b : bits)
            idOf_.push_back(static_cast<std::size_t>(std::lower_bound(distinct.begin(), distinct.end(), b) - distinct.begin()));
        spread_.resize(distinct_ * distinct_);
        known_.resize(distinct_ * distinct_);
    }

    double operator()(int i, int j)
    {
        const double a = lines_[static_cast<std::size_t>(i)].Value, b = lines_[static_cast<std::size_t>(j)].Value;
        if (distinct_ == 0)
            return SpreadPercent(a, b);
        const std::size_t cell = idOf_[static_cast<std::size_t>(i)] * distinct_ + idOf_[static_cast<std::size_t>(j)];
        if (!known_[cell]) {
            spread_[cell] = SpreadPercent(a, b);
            known_[cell] = true;
        }
        return spread_[cell];
    }

private:
    static constexpr std::size_t MaxDistinct = 256;
    const std::vector<TSpreadLine>& lines_;
    std::size_t distinct_ = 0; // 0: too many distinct values to keep a table
    std::vector<std::size_t> idOf_;
    std::vector<double> spread_;
    std::vector<bool> known_;
};

// Which of several pairs of the largest spread is kept.
enum class TTies { KeepLast, KeepFirst };

// Visits the pairs (i, j), i < j, in pair order (by i, then by j), where j is
// a partner of i, and keeps the pair of the largest spread: of equal spreads
// the later or the earlier pair, as ties says. Each new
// maximum is completed by nameThePair and reported to the observer. Only
// partners above i are visited, which makes the work the number of pairs that
// qualify rather than the square of the report's size.
template <class TNameThePair>
TSpreadResult KeepLargestSpread(const std::vector<TSpreadLine>& lines, const TPartners& partners, TTies ties,
                                const TSpreadObserver& observer, TNameThePair nameThePair)
{
    TSpreadResult kept;
    kept.Ran = true;
    double max = 0;
    TSpreadOfLines spreadOf(lines);
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const std::vector<int>* group = partners[static_cast<std::size_t>(i)];
        if (!group)
            continue;
        const TSpreadLine& a = lines[static_cast<std::size_t>(i)];
        for (auto j = std::upper_bound(group->begin(), group->end(), i); j != group->end(); ++j) {
            const TSpreadLine& b = lines[static_cast<std::size_t>(*j)];
            const double spread = spreadOf(i, *j);
            if (ties == TTies::KeepLast ? spread >= max : spread > max) {
                max = spread;
                kept.Found = true;
                kept.Line1 = i;
                kept.Line2 = *j;
                kept.Value1 = a.ValueText;
                kept.Value2 = b.ValueText;
                kept.Percent = max;
                kept.PercentText = PercentText(max);
                kept.Name1 = a.Name;
                kept.Name2 = b.Name;
                nameThePair(kept, a);
                if (observer)
                    observer(kept);
            }
        }
    }
    return kept;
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

TSpreadClass SpreadClassOf(double spread)
{
    TSpreadClass c = TSpreadClass::Green;
    if (spread > GreenLimit)
        c = TSpreadClass::Yellow;
    if (spread > YellowLimit)
        c = TSpreadClass::Red;
    return c;
}

double LineValue(const std::string& line) { return DecimalToDouble(ValueText(line)).value_or(0.0); }

TSpreadResult ComputeMaxSpread(const TReportLines& report, const TSpreadObserver& onNewMaximum)
{
    if (report.Count() < 2)
        return {};
    // The key of a pair is name and precision when the precision of its first
    // line is one of the three names, else the bare name: a line of a ranked
    // precision pairs with the later lines of its name-and-precision text, any
    // other line with the later lines of its name.
    const std::vector<TSpreadLine> lines = ReadSpreadLines(report);
    TGroups byKey, byName;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const TSpreadLine& l = lines[static_cast<std::size_t>(i)];
        if (l.Result) {
            byKey[l.Key].push_back(i);
            byName[l.Name].push_back(i);
        }
    }
    TPartners partners;
    for (const TSpreadLine& l : lines)
        partners.push_back(!l.Result ? nullptr : l.Ranked ? &byKey[l.Key] : &byName[l.Name]);
    return KeepLargestSpread(lines, partners, TTies::KeepLast, onNewMaximum, [](TSpreadResult& kept, const TSpreadLine& first) {
        kept.Key = first.Ranked ? first.Key : first.Name;
        kept.Class = SpreadClassOf(kept.Percent);
    });
}

TSpreadResult ComputeAlignmentSpread(const TReportLines& report, const TSpreadObserver& onNewMaximum)
{
    if (report.Count() < 2)
        return {};
    const std::vector<TSpreadLine> lines = ReadSpreadLines(report);
    const auto variant = [](const TSpreadLine& l) { return l.Result && EndsInVariantLetter(l.Name); };
    TGroups byStem;
    for (int i = 0; i < static_cast<int>(lines.size()); ++i)
        if (variant(lines[static_cast<std::size_t>(i)]))
            byStem[Stem(lines[static_cast<std::size_t>(i)].Name)].push_back(i);
    TPartners partners;
    for (const TSpreadLine& l : lines)
        partners.push_back(variant(l) ? &byStem[Stem(l.Name)] : nullptr);
    return KeepLargestSpread(lines, partners, TTies::KeepFirst, onNewMaximum, [](TSpreadResult&, const TSpreadLine&) {});
}
