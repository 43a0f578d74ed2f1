// Field access on report lines. Positions are 1-based; substrings are taken
// with clamped bounds and never fail.
#pragma once

#include <optional>
#include <string>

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

// The three layouts, told apart by field 4: a number on a benchmark result
// line; "Failed" followed by more fields on a benchmark failure line; a
// verdict, "Passed" or "Failed", as the last field of a validation line.
// Any other line is none of them.
enum class TLineKind { Result, Failure, Verdict, Other };
TLineKind LineKind(const std::string& line);
bool IsResultLine(const std::string& line);
bool IsFailureLine(const std::string& line);
bool IsVerdictLine(const std::string& line);

bool IsPrecisionName(const std::string& field);
// Rank for ordering: Extended 0, Double 1, Single 2; -1 for anything else.
int PrecisionRank(const std::string& field);

// Decimal text to Double the way the report's numbers are read: optional
// spaces around, optional sign, digits with an optional '.', an optional
// exponent. Nothing else (no hexadecimal, no "inf"): nullopt.
std::optional<double> DecimalToDouble(const std::string& text);
