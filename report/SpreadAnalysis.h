// Spread between repeated measurements in the report, in percent of their
// mean: the maximum over lines of one kernel and precision, and the largest
// between placement variants of one kernel (names ending in a to d).
#pragma once

#include "report/ReportLines.h"

#include <functional>
#include <string>

enum class TColor { InfoBk, Blue, Green, Red, Yellow };

// A read-only single-line edit of the window: its text and background.
struct TEditState {
    std::string Text;
    TColor Color = TColor::InfoBk;
};

// The seven result fields the analyses write, and the window's repaint.
struct TSpreadFields {
    TEditState& Bench1Edit;
    TEditState& Bench2Edit;
    TEditState& MaxSpreadBenchPercentageEdit;
    TEditState& FunctionNameEdit;
    TEditState& AlignMaxSpreadBenchPercentageEdit;
    TEditState& AlignFunctionName1Edit;
    TEditState& AlignFunctionName2Edit;
    std::function<void()> Repaint;
};

// |a - b| / ((a + b) / 2) * 100, each step held as a Double and computed by
// the x87 unit under the control word in force. Two zero values give 0.
double SpreadPercent(double a, double b);
// Fixed point with one digit after the separator ("3.9", "200.0").
std::string PercentText(double spread);
// Green up to 2, yellow up to 5, red above.
TColor SpreadColor(double spread);
// The value of a line: its value text as a number, 0 when it is none.
double LineValue(const std::string& line);

void ComputeMaxSpread(const TReportLines& report, TSpreadFields& fields);
void ComputeAlignmentSpread(const TReportLines& report, TSpreadFields& fields);
