#include "report/SpreadAnalysis.h"

#include "kernels/NumberText.h"
#include "kernels/X87Primitives.h"
#include "platform/FloatEnvironment.h"
#include "report/ReportFields.h"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <unordered_map>
#include <vector>

namespace r2p {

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
// For each line, the lines it may pair with (nullptr: none), and every group.
struct TPartners {
    std::vector<const std::vector<int>*> Of;
    std::vector<const std::vector<int>*> Groups;
};

void AddGroups(TPartners& partners, const TGroups& groups)
{
    for (const auto& [text, group] : groups)
        partners.Groups.push_back(&group);
}

std::string Stem(const std::string& name)
{
    return name.size() > VariantSuffixLength ? name.substr(0, name.size() - VariantSuffixLength) : std::string();
}

bool EndsInVariantLetter(const std::string& name)
{
    return !name.empty() && name.back() >= 'a' && name.back() <= 'd';
}

// Which of several pairs of the largest spread is kept.
enum class TTies { KeepLast, KeepFirst };

// Whether a pair's spread replaces the maximum kept so far.
bool RaisesMaximum(double spread, double max, TTies ties)
{
    return ties == TTies::KeepLast ? spread >= max : spread > max;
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
        for (uint64_t b : distinct)
            values_.push_back(std::bit_cast<double>(b));
        for (uint64_t b : bits)
            idOf_.push_back(static_cast<std::size_t>(std::lower_bound(distinct.begin(), distinct.end(), b) - distinct.begin()));
        spread_.resize(Distinct() * Distinct());
        known_.resize(Distinct() * Distinct());
    }

    double operator()(int i, int j)
    {
        if (Distinct() == 0)
            return SpreadPercent(lines_[static_cast<std::size_t>(i)].Value, lines_[static_cast<std::size_t>(j)].Value);
        return OfValues(IdOf(i), IdOf(j));
    }

    // 0 when there are too many distinct values to keep a table.
    std::size_t Distinct() const { return values_.size(); }
    std::size_t IdOf(int line) const { return idOf_[static_cast<std::size_t>(line)]; }
    // Finite values of at least 0 make SpreadPercent raise nothing (0/0 is
    // passed by), so it may be worked out for any two of them in any order.
    bool NeverRaises() const
    {
        return std::all_of(values_.begin(), values_.end(), [](double v) { return v >= 0 && v <= DBL_MAX; });
    }

    double OfValues(std::size_t u, std::size_t v)
    {
        const std::size_t cell = u * Distinct() + v;
        if (!known_[cell]) {
            spread_[cell] = SpreadPercent(values_[u], values_[v]);
            known_[cell] = true;
        }
        return spread_[cell];
    }

private:
    static constexpr std::size_t MaxDistinct = 256;
    const std::vector<TSpreadLine>& lines_;
    std::vector<double> values_; // the distinct values
    std::vector<std::size_t> idOf_;
    std::vector<double> spread_;
    std::vector<bool> known_;
};

// The values of each group's lines that lie below the line being paired, so
// that a line none of whose later partners can raise the maximum is passed
// over without visiting its pairs. Only with a table of spreads that raise
// nothing: then working out a spread early changes nothing that can be seen.
class TValuesBelow {
public:
    TValuesBelow(const TPartners& partners, TSpreadOfLines& spreadOf, std::size_t lineCount) : spreadOf_(spreadOf)
    {
        if (spreadOf.Distinct() == 0 || !spreadOf.NeverRaises())
            return;
        active_ = true;
        groupsOf_.resize(lineCount);
        for (std::size_t g = 0; g < partners.Groups.size(); ++g) {
            indexOf_[partners.Groups[g]] = g;
            counts_.emplace_back(spreadOf.Distinct(), 0);
            for (int line : *partners.Groups[g]) {
                groupsOf_[static_cast<std::size_t>(line)].push_back(g);
                ++counts_[g][spreadOf.IdOf(line)];
            }
        }
    }

    // Line i is being paired: it is no longer below.
    void Pass(int i)
    {
        if (active_)
            for (std::size_t g : groupsOf_[static_cast<std::size_t>(i)])
                --counts_[g][spreadOf_.IdOf(i)];
    }

    // Whether line i may raise the maximum with a line of its group below it;
    // true when that is not known.
    bool MayRaise(int i, const std::vector<int>* group, double max, TTies ties)
    {
        if (!active_)
            return true;
        const std::vector<int>& count = counts_[indexOf_.at(group)];
        const std::size_t u = spreadOf_.IdOf(i);
        for (std::size_t v = 0; v < count.size(); ++v) {
            if (count[v] == 0)
                continue;
            const double spread = spreadOf_.OfValues(u, v);
            if (RaisesMaximum(spread, max, ties))
                return true;
        }
        return false;
    }

private:
    TSpreadOfLines& spreadOf_;
    bool active_ = false;
    std::unordered_map<const std::vector<int>*, std::size_t> indexOf_;
    std::vector<std::vector<int>> counts_;        // per group, per distinct value
    std::vector<std::vector<std::size_t>> groupsOf_; // per line
};

// Visits the pairs (i, j), i < j, in pair order (by i, then by j), where j is
// a partner of i, and keeps the pair of the largest spread: of equal spreads
// the later or the earlier pair, as ties says. Each new maximum is completed
// by nameThePair and reported to the observer. Only a line's partners below
// it are visited, and none of a line that cannot raise the maximum, so the
// work follows the pairs that qualify, not the square of the report's size.
template <class TNameThePair>
TSpreadResult KeepLargestSpread(const std::vector<TSpreadLine>& lines, const TPartners& partners, TTies ties,
                                const TSpreadObserver& observer, TNameThePair nameThePair)
{
    TSpreadResult kept;
    kept.Ran = true;
    double max = 0;
    TSpreadOfLines spreadOf(lines);
    TValuesBelow below(partners, spreadOf, lines.size());
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        below.Pass(i);
        const std::vector<int>* group = partners.Of[static_cast<std::size_t>(i)];
        if (!group || !below.MayRaise(i, group, max, ties))
            continue;
        const TSpreadLine& a = lines[static_cast<std::size_t>(i)];
        for (auto j = std::upper_bound(group->begin(), group->end(), i); j != group->end(); ++j) {
            const TSpreadLine& b = lines[static_cast<std::size_t>(*j)];
            const double spread = spreadOf(i, *j);
            if (RaisesMaximum(spread, max, ties)) {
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

std::string PercentText(double spread) { return FixedText(spread, 1); }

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
        partners.Of.push_back(!l.Result ? nullptr : l.Ranked ? &byKey[l.Key] : &byName[l.Name]);
    AddGroups(partners, byKey);
    AddGroups(partners, byName);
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
        partners.Of.push_back(variant(l) ? &byStem[Stem(l.Name)] : nullptr);
    AddGroups(partners, byStem);
    return KeepLargestSpread(lines, partners, TTies::KeepFirst, onNewMaximum, [](TSpreadResult&, const TSpreadLine&) {});
}

} // namespace r2p
