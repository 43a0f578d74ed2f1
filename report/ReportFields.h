// Field access on report lines. Positions are 1-based; substrings are taken
// with clamped bounds and never fail.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace r2p {

inline constexpr char Tab = '\t';

// Position of the first occurrence of c, or 0.
int FirstCharPos(char c, const std::string& text);
// Position of the n-th occurrence of c when it lies before the last
// character of the text; -1 otherwise.
int NthCharPos(const std::string& text, char c, int n);
// Substring from a 1-based start for a length: start below 1 counts as 1, a
// negative length as 0, a length past the end stops at the end.
std::string Copy(const std::string& text, int start, int length);

std::string NameField(const std::string& line);
std::string PrecisionField(const std::string& line);
// Everything after the last TAB (the whole line when there is none).
std::string LastField(const std::string& line);
// At most the first five characters of the last field.
std::string ValueText(const std::string& line);
// Name field followed directly by precision field: what makes two lines
// results of one kernel and precision.
std::string LineKey(const std::string& line);

// The report line grammar, the one reading of a line that the file check
// (ReportLineProblem), the line kinds and the chart share. Fields are
// separated by single TABs: the kernel's name, its precision, its alignment
// digit, then either a verdict as the last field (a validation line of
// VerdictLineFields) or two scores and their runtime (a benchmark line of
// BenchmarkLineFields), where a failed benchmark has FailedVerdict and
// FailureScore twice.
inline constexpr std::size_t VerdictLineFields = 4, BenchmarkLineFields = 6;
inline constexpr const char* PassedVerdict = "Passed";
inline constexpr const char* FailedVerdict = "Failed";
inline constexpr const char* FailureScore = "9999";

// The three layouts, told apart by field 4: a number on a benchmark result
// line; "Failed" followed by more fields on a benchmark failure line; a
// verdict, "Passed" or "Failed", as the last field of a validation line.
// Any other line is none of them.
enum class TLineKind { Result, Failure, Verdict, Other };

// A line cut at every TAB, with the layout its field 4 shows; the fields
// themselves are not checked (ReportLineProblem does that).
struct TReportLineParts {
    std::vector<std::string> Fields;
    TLineKind Kind = TLineKind::Other;
};
TReportLineParts SplitReportLine(const std::string& line);

TLineKind LineKind(const std::string& line);
bool IsResultLine(const std::string& line);
bool IsFailureLine(const std::string& line);
bool IsVerdictLine(const std::string& line);

// Why a line does not have one of the layouts in full (a report file's line
// must); empty when it has. Quotes at most 40 characters of an offending
// field, with characters outside printable ASCII escaped.
std::string ReportLineProblem(const std::string& line);

bool IsPrecisionName(const std::string& field);
// Rank for ordering: Extended 0, Double 1, Single 2; -1 for anything else.
int PrecisionRank(const std::string& field);

// Decimal text to Double the way the report's numbers are read: optional
// spaces around, optional sign, digits with an optional '.', an optional
// exponent. Nothing else (no hexadecimal, no "inf"): nullopt.
std::optional<double> DecimalToDouble(const std::string& text);

} // namespace r2p
