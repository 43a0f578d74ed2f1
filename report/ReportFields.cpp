/*
 * Splits, classifies and checks the TAB-separated lines of a report. SplitReportLine cuts a line
 * into fields and derives its kind from the fourth; LineKind, the three line predicates and
 * ReportLineProblem build on that. The field getters work separately, on character positions that
 * count from 1, and rely on Copy to turn a missing TAB into an empty text. DecimalToDouble decides
 * what counts as a number. The functions keep no state between calls.
 */
#include "report/ReportFields.h"

#include "kernels/QuoteForMessage.h"
#include "platform/FloatEnvironment.h"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>

namespace r2p {

namespace {
// A score as a report holds it: decimal digits without a leading zero, at
// most the largest 32-bit value.
bool IsScore(const std::string& s)
{
    // digits10 is 9 for 32 bits, so up to ten digits pass, as 4294967295 needs. The length limit
    // and the digit test below keep stoull from throwing; 4294967296 also has ten digits and fails
    // only at the final comparison.
    if (s.empty() || s.size() > std::numeric_limits<uint32_t>::digits10 + 1u || (s.size() > 1 && s[0] == '0'))
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return std::stoull(s) <= std::numeric_limits<uint32_t>::max();
}

bool IsAlignmentDigit(const std::string& s)
{
    return s.size() == 1 && ((s[0] >= '0' && s[0] <= '9') || (s[0] >= 'A' && s[0] <= 'F'));
}
} // namespace

// Counts from 1 and gives 0 when c is absent, which NameField turns into length -1 and so into an
// empty name.
int FirstCharPos(char c, const std::string& text)
{
    const auto p = text.find(c);
    return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

// Returns -1 when there are fewer than n counted occurrences. A TAB that ends the line is not
// counted, so "sin", TAB, "Double", TAB has no second position here and PrecisionField returns an
// empty text, although SplitReportLine finds "Double".
int NthCharPos(const std::string& text, char c, int n)
{
    int seen = 0;
    // Only occurrences before the last character count.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == c && ++seen == n)
            return static_cast<int>(i) + 1;
    return -1;
}

// Out-of-range arguments are clamped, which the field getters depend on: they pass zero or
// negative values when a TAB is missing.
std::string Copy(const std::string& text, int start, int length)
{
    if (start < 1)
        start = 1;
    if (length < 0)
        length = 0;
    const std::size_t from = static_cast<std::size_t>(start - 1);
    // substr throws when it starts past the end; a length that reaches too far is simply cut.
    if (from >= text.size())
        return {};
    return text.substr(from, static_cast<std::size_t>(length));
}

std::string NameField(const std::string& line) { return Copy(line, 1, FirstCharPos(Tab, line) - 1); }

std::string PrecisionField(const std::string& line)
{
    const int first = NthCharPos(line, Tab, 1);
    const int second = NthCharPos(line, Tab, 2);
    // With "sin", TAB, "Double", TAB and more text the positions are 4 and 11, so 11 - 4 - 1 = 6
    // characters are taken from position 5. Without a second TAB the length is negative and the
    // result empty.
    return Copy(line, first + 1, second - first - 1);
}

std::string LastField(const std::string& line)
{
    const auto p = line.rfind(Tab);
    return p == std::string::npos ? line : line.substr(p + 1);
}

// Cuts by characters, not digits: "123456" gives "12345", and a decimal point uses up one of the
// five.
std::string ValueText(const std::string& line) { return Copy(LastField(line), 1, 5); }

// A line without a TAB has an empty key, so such lines count as duplicates of each other in
// RemoveDuplicateResults.
std::string LineKey(const std::string& line) { return NameField(line) + PrecisionField(line); }

TReportLineParts SplitReportLine(const std::string& line)
{
    TReportLineParts parts;
    std::size_t start = 0;
    while (true) {
        const auto tab = line.find(Tab, start);
        // Runs at least once, so Fields is never empty: an empty line gives one empty field, and a
        // TAB at the end adds an empty last one.
        parts.Fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    constexpr std::size_t Fourth = 3;
    if (parts.Fields.size() <= Fourth)
        return parts;
    const std::string& fourth = parts.Fields[Fourth];
    // A verdict word makes a Verdict line only when nothing follows it. With more fields, a failed
    // one is a Failure and a passed one is Other. A number gives Result whatever the field count,
    // so callers that need six fields must check that themselves.
    const bool last = parts.Fields.size() == Fourth + 1;
    if (fourth == FailedVerdict)
        parts.Kind = last ? TLineKind::Verdict : TLineKind::Failure;
    else if (fourth == PassedVerdict)
        parts.Kind = last ? TLineKind::Verdict : TLineKind::Other;
    else if (DecimalToDouble(fourth))
        parts.Kind = TLineKind::Result;
    return parts;
}

TLineKind LineKind(const std::string& line) { return SplitReportLine(line).Kind; }

// Returns the first problem found, or an empty text for a valid line. The field count is tested
// before any field is indexed.
std::string ReportLineProblem(const std::string& line)
{
    if (line.empty())
        return "it is empty";
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Without the cast, bytes above 0x7F would be negative where char is signed.
        const auto c = static_cast<unsigned char>(line[i]);
        if (c != Tab && (c < 0x20 || c > 0x7E))
            return "it holds a character that is not printable ASCII: " + QuoteForMessage(line.substr(i, 1)) +
                   " at position " + std::to_string(i + 1);
    }
    const TReportLineParts parts = SplitReportLine(line);
    const std::vector<std::string>& f = parts.Fields;
    if (f.size() != VerdictLineFields && f.size() != BenchmarkLineFields)
        return "it has " + std::to_string(f.size()) + " TAB-separated fields, not 4 or 6";
    if (f[0].empty())
        return "its name field is empty";
    if (!IsPrecisionName(f[1]))
        return "its precision field " + QuoteForMessage(f[1]) + " is not Extended, Double or Single";
    if (!IsAlignmentDigit(f[2]))
        return "its alignment digit " + QuoteForMessage(f[2]) + " is not one of 0-9, A-F";
    if (f.size() == VerdictLineFields) {
        if (parts.Kind != TLineKind::Verdict)
            return "its verdict " + QuoteForMessage(f[3]) + " is not Passed or Failed";
        return {};
    }
    if (parts.Kind == TLineKind::Failure && f[4] == FailureScore && f[5] == FailureScore)
        return {};
    // Stricter than the Result kind, which also admits "1.5" or " 80". A failure line whose last
    // two fields are not both FailureScore ends up here too and is reported for its fourth field.
    for (std::size_t i = 3; i < BenchmarkLineFields; ++i)
        if (!IsScore(f[i]))
            return "field " + std::to_string(i + 1) + " " + QuoteForMessage(f[i]) + " is not a score";
    // The benchmark forms the runtime in 32 bits (TMainCore::Benchmark),
    // so a sum of two scores past 2^32 - 1 is written modulo 2^32: the
    // scores 4294967295 and 2 have the runtime 1. The sum is checked the
    // same way; a sum without wrap-around is its own remainder.
    const uint64_t sum = std::stoull(f[3]) + std::stoull(f[4]);
    if (static_cast<uint32_t>(sum) != std::stoull(f[5]))
        return "its runtime is not the sum of its two scores";
    return {};
}

bool IsResultLine(const std::string& line) { return LineKind(line) == TLineKind::Result; }
bool IsFailureLine(const std::string& line) { return LineKind(line) == TLineKind::Failure; }
bool IsVerdictLine(const std::string& line) { return LineKind(line) == TLineKind::Verdict; }

bool IsPrecisionName(const std::string& field) { return PrecisionRank(field) >= 0; }

// The match is exact, so "double" gives -1, which IsPrecisionName reads as unknown.
int PrecisionRank(const std::string& field)
{
    if (field == "Extended") return 0;
    if (field == "Double") return 1;
    if (field == "Single") return 2;
    return -1;
}

// Checks the whole text against a decimal grammar before converting, because from_chars alone
// would accept "inf" and "nan" and stop quietly at the first foreign character, as in "80 ms".
std::optional<double> DecimalToDouble(const std::string& text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    const std::string t = text.substr(b, e - b);
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    // Counts digits on both sides of the point, so "5." and ".5" are numbers but "." is not.
    std::size_t digits = 0;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t expDigits = 0;
        while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) ++i, ++expDigits;
        if (expDigits == 0)
            return std::nullopt;
    }
    if (i != t.size())
        return std::nullopt;
    // from_chars ignores the process locale: '.' is the separator of report
    // numbers whatever the user's locale says.
    TScopedX87Masked masked;
    // from_chars takes a minus sign but no plus sign. t[0] exists, since at least one digit was
    // found.
    const std::size_t from = (t[0] == '+') ? 1 : 0;
    double v = 0;
    const auto r = std::from_chars(t.data() + from, t.data() + t.size(), v);
    if (r.ec == std::errc::invalid_argument)
        return std::nullopt;
    return v; // out-of-range values come back as the nearest representable one
}

} // namespace r2p
