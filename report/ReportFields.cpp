#include "report/ReportFields.h"

#include "platform/FloatEnvironment.h"

#include <cctype>
#include <charconv>

int FirstCharPos(char c, const std::string& text)
{
    const auto p = text.find(c);
    return p == std::string::npos ? 0 : static_cast<int>(p) + 1;
}

int NthCharPos(const std::string& text, char c, int n)
{
    int seen = 0;
    // Only occurrences before the last character count.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == c && ++seen == n)
            return static_cast<int>(i) + 1;
    return -1;
}

std::string Copy(const std::string& text, int start, int length)
{
    if (start < 1)
        start = 1;
    if (length < 0)
        length = 0;
    const std::size_t from = static_cast<std::size_t>(start - 1);
    if (from >= text.size())
        return {};
    return text.substr(from, static_cast<std::size_t>(length));
}

std::string NameField(const std::string& line) { return Copy(line, 1, FirstCharPos(Tab, line) - 1); }

std::string PrecisionField(const std::string& line)
{
    const int first = NthCharPos(line, Tab, 1);
    const int second = NthCharPos(line, Tab, 2);
    return Copy(line, first + 1, second - first - 1);
}

std::string LastField(const std::string& line)
{
    const auto p = line.rfind(Tab);
    return p == std::string::npos ? line : line.substr(p + 1);
}

std::string ValueText(const std::string& line) { return Copy(LastField(line), 1, 5); }

std::string LineKey(const std::string& line) { return NameField(line) + PrecisionField(line); }

TLineKind LineKind(const std::string& line)
{
    constexpr int FieldsBeforeFourth = 3;
    std::size_t start = 0;
    for (int tab = 0; tab < FieldsBeforeFourth; ++tab) {
        const auto p = line.find(Tab, start);
        if (p == std::string::npos)
            return TLineKind::Other;
        start = p + 1;
    }
    const auto end = line.find(Tab, start);
    const bool last = end == std::string::npos;
    const std::string fourth = line.substr(start, last ? std::string::npos : end - start);
    if (fourth == "Failed")
        return last ? TLineKind::Verdict : TLineKind::Failure;
    if (fourth == "Passed")
        return last ? TLineKind::Verdict : TLineKind::Other;
    return DecimalToDouble(fourth) ? TLineKind::Result : TLineKind::Other;
}

bool IsResultLine(const std::string& line) { return LineKind(line) == TLineKind::Result; }
bool IsFailureLine(const std::string& line) { return LineKind(line) == TLineKind::Failure; }
bool IsVerdictLine(const std::string& line) { return LineKind(line) == TLineKind::Verdict; }

bool IsPrecisionName(const std::string& field) { return PrecisionRank(field) >= 0; }

int PrecisionRank(const std::string& field)
{
    if (field == "Extended") return 0;
    if (field == "Double") return 1;
    if (field == "Single") return 2;
    return -1;
}

std::optional<double> DecimalToDouble(const std::string& text)
{
    std::size_t b = 0, e = text.size();
    while (b < e && text[b] == ' ') ++b;
    while (e > b && text[e - 1] == ' ') --e;
    const std::string t = text.substr(b, e - b);
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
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
    const std::size_t from = (t[0] == '+') ? 1 : 0;
    double v = 0;
    const auto r = std::from_chars(t.data() + from, t.data() + t.size(), v);
    if (r.ec == std::errc::invalid_argument)
        return std::nullopt;
    return v; // out-of-range values come back as the nearest representable one
}
