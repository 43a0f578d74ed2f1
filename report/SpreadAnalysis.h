// Spread between repeated measurements in the report, in percent of their
// mean: the maximum over lines of one kernel and precision, and the largest
// between placement variants of one kernel (names ending in a to d). Only
// benchmark result lines are measurements: verdict and failure lines are
// passed over. The analyses return what they found; which window field shows
// it is the caller's business.
#pragma once

#include "report/ReportLines.h"

#include <functional>
#include <string>

namespace r2p {

// Traffic-light class of a maximum spread; None while nothing is shown.
enum class TSpreadClass { None, Green, Yellow, Red };

// The pair an analysis keeps, as far as it got.
struct TSpreadResult {
    bool Ran = false;   // the report had two lines or more
    bool Found = false; // a pair is kept; all below is empty otherwise
    int Line1 = -1, Line2 = -1;  // report indices of the pair, Line1 < Line2
    std::string Value1, Value2;  // value texts of the two lines
    double Percent = 0;
    std::string PercentText;
    std::string Key;             // maximum spread: the key the two lines share
    std::string Name1, Name2;    // name fields of the two lines
    TSpreadClass Class = TSpreadClass::None; // maximum spread only
    friend bool operator==(const TSpreadResult&, const TSpreadResult&) = default;
};

// Called with the pair kept so far each time the maximum is raised, so that a
// window can show and repaint it as the analysis goes.
using TSpreadObserver = std::function<void(const TSpreadResult&)>;

// |a - b| / ((a + b) / 2) * 100, each step held as a Double and computed by
// the x87 unit under the control word in force. Two zero values give 0.
double SpreadPercent(double a, double b);
// Fixed point with one digit after the separator ("3.9", "200.0").
std::string PercentText(double spread);
// Green up to 2, yellow up to 5, red above.
TSpreadClass SpreadClassOf(double spread);
// The value of a line: its value text as a number, 0 when it is none.
double LineValue(const std::string& line);

// With fewer than two lines: not Ran, nothing found. Otherwise the pair of
// result lines of one key with the largest spread, the last of equal ones in
// pair order (i < j, by i, then by j); a spread of 0 counts.
TSpreadResult ComputeMaxSpread(const TReportLines& report, const TSpreadObserver& onNewMaximum = {});
// The pair of result lines whose names have the same stem (all but the last
// two characters) and both end in a, b, c or d, with the largest spread above
// 0, the first of equal ones in pair order. Precisions are not compared.
TSpreadResult ComputeAlignmentSpread(const TReportLines& report, const TSpreadObserver& onNewMaximum = {});

} // namespace r2p
