// Report lines: field accessors, both orderings, both spread analyses,
// duplicate cleaning and the report file.
#include "FakeHost.h"
#include "core/MainCore.h"
#include "report/DuplicateCleaning.h"
#include "report/ReportFields.h"
#include "report/ReportFile.h"
#include "report/ReportOrdering.h"
#include "report/SpreadAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <tuple>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace r2p;

namespace {
// Joins fields into one report line. Report lines in these tests are built through here, except
// where a test needs an odd or broken one.
std::string L(std::vector<std::string> f) { return JoinReportFields(f); }
// Builds a measurement line whose last field is the sum of the two before it. The second part
// takes the remainder, so odd runtimes still add up: 243 gives 121, 122 and 243. Tests that save
// and reload such lines need this, because LoadReportFile rejects a line whose sum is wrong.
std::string Result(const std::string& name, const std::string& p, int runtime)
{
    return L({name, p, "0", std::to_string(runtime / 2), std::to_string(runtime - runtime / 2), std::to_string(runtime)});
}
// Takes the lines by value and moves them in, so a caller can pass a braced list or a copy it
// wants to keep comparing against.
TReportLines Report(std::vector<std::string> lines)
{
    TReportLines r;
    r.Assign(std::move(lines));
    return r;
}

TEST(Fields, Accessors)
{
    // Positions count from 1, and 0 means the character does not occur; the TAB in "a\tb" is
    // therefore at 2.
    EXPECT_EQ(FirstCharPos('\t', "ab"), 0);
    EXPECT_EQ(FirstCharPos('\t', ""), 0);
    EXPECT_EQ(FirstCharPos('\t', "a\tb"), 2);
    // The search for the nth occurrence also counts from 1 but reports a miss as -1, not 0. An
    // occurrence on the very last character counts as a miss too, as the "ab\t" case shows.
    EXPECT_EQ(NthCharPos("a\tb\tc", '\t', 2), 4);
    EXPECT_EQ(NthCharPos("a\tb", '\t', 2), -1);
    EXPECT_EQ(NthCharPos("ab\t", '\t', 1), -1);
    EXPECT_EQ(NthCharPos("", '\t', 1), -1);
    // Out-of-range arguments are clamped rather than rejected: a start below 1 becomes 1, a
    // negative count gives nothing, and a count past the end stops at the end.
    EXPECT_EQ(Copy("abc", -3, 2), "ab");
    EXPECT_EQ(Copy("abc", 2, -1), "");
    EXPECT_EQ(Copy("abc", 2, 99), "bc");
    EXPECT_EQ(Copy("abc", 9, 1), "");
    const std::string v = L({"RegtToPolMQSPas1", "Double", "0", "Passed"});
    const std::string r = L({"RectToPol_WEV_IA32", "Single", "4", "123", "120", "243"});
    const std::string f = L({"RegtToPolMQSIA32_1", "Extended", "0", "Failed", "9999", "9999"});
    EXPECT_EQ(NameField(v), "RegtToPolMQSPas1");
    EXPECT_EQ(PrecisionField(v), "Double");
    EXPECT_EQ(PrecisionField(r), "Single");
    EXPECT_EQ(PrecisionField(f), "Extended");
    EXPECT_EQ(LastField(v), "Passed");
    EXPECT_EQ(LastField(r), "243");
    EXPECT_EQ(LastField(f), "9999");
    // The value shown is limited to five characters, so "123456" comes out as "12345". LastField
    // has no such limit.
    EXPECT_EQ(ValueText(L({"K", "Double", "0", "1", "2", "123456"})), "12345");
    // A line without TABs: clamped, never failing.
    EXPECT_EQ(NameField("plain"), "");
    EXPECT_EQ(PrecisionField("plain"), "");
}

TEST(Fields, DecimalConversion)
{
    // Surrounding blanks, an exponent and a leading plus are accepted. The rejected texts below
    // matter as much: "Passed" and "Failed" must yield no number so the orderings can tell
    // verdicts from runtimes, and "nan" must not slip in because it would break every comparison.
    EXPECT_EQ(DecimalToDouble("99"), 99.0);
    EXPECT_EQ(DecimalToDouble(" 1.5e2 "), 150.0);
    EXPECT_EQ(DecimalToDouble("+7"), 7.0);
    for (const char* bad : {"", "Passed", "Failed", "0x10", "inf", "nan", "1e", "1.2.3", "--1"})
        EXPECT_FALSE(DecimalToDouble(bad).has_value()) << bad;
}

// The order wanted is Extended, Double, Single. In the last case C and D are both Double and must
// stay in that order, since the cleaning relies on the upper of two equal keys staying on top.
TEST(Ordering, ByPrecisionIsStable)
{
    struct TCase { std::vector<std::string> In, Out; };
    const std::string s = Result("A", "Single", 1), e = Result("B", "Extended", 2), d1 = Result("C", "Double", 3),
                      d2 = Result("D", "Double", 4);
    for (const TCase& c : {TCase{{}, {}}, TCase{{s}, {s}}, TCase{{s, e}, {e, s}}, TCase{{e, s}, {e, s}},
                           TCase{{s, d1, e, d2}, {e, d1, d2, s}}}) {
        TReportLines r = Report(c.In);
        SortReportByPrecision(r);
        EXPECT_EQ(r.Lines(), c.Out);
    }
}

// Lines are ordered by their last field as a number, so 99 comes before 100 and 9999 before 10000,
// which a text comparison would reverse. Equal runtimes keep their order (B before D), and a
// Double of 500 stays above an Extended of 100 because lines of different precision are not
// exchanged.
TEST(Ordering, ByRuntimeNumericWithinOnePrecision)
{
    struct TCase { std::vector<std::string> In, Out; };
    const std::string d300 = Result("A", "Double", 300), d200 = Result("B", "Double", 200),
                      d100 = Result("C", "Double", 100), d200b = Result("D", "Double", 200),
                      d99 = Result("E", "Double", 99), d500 = Result("F", "Double", 500),
                      e100 = Result("G", "Extended", 100),
                      fail = L({"H", "Double", "0", "Failed", "9999", "9999"}),
                      d10000 = Result("I", "Double", 10000);
    for (const TCase& c : {TCase{{}, {}}, TCase{{d300}, {d300}}, TCase{{d300, d200, d100}, {d100, d200, d300}},
                           TCase{{d200, d200b, d100}, {d100, d200, d200b}}, TCase{{Result("X", "Double", 100), d99}, {d99, Result("X", "Double", 100)}},
                           TCase{{d500, e100}, {d500, e100}}, TCase{{fail, d10000, d300}, {d300, fail, d10000}}}) {
        TReportLines r = Report(c.In);
        SortReportByRuntime(r);
        EXPECT_EQ(r.Lines(), c.Out);
    }
}

TEST(Ordering, VerdictsOrderAfterNumbersOfTheirPrecisionAndKeepTheirOrder)
{
    // The two verdicts end in text, so they have no number to compare and sink below both Double
    // runtimes: 70, 80, then A and B in their first order. E also has no number, but its precision
    // differs, so it stays last.
    const std::string v1 = L({"A", "Double", "0", "Passed"}), v2 = L({"B", "Double", "0", "Failed"}),
                      r1 = Result("C", "Double", 80), r2 = Result("D", "Double", 70), s = L({"E", "Single", "0", "Passed"});
    TReportLines r = Report({v1, r1, v2, r2, s});
    SortReportByPrecision(r);
    SortReportByRuntime(r);
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{r2, r1, v1, v2, s}));
}

TEST(Fields, LineKinds)
{
    // The kind depends on the number of fields and on the verdict word, not on the value 9999: a
    // failure line may carry 12, and a measurement may total 9999. The same measurement also shows
    // that the sum of the parts plays no role here; only loading a file checks it.
    struct TCase { std::string Line; TLineKind Kind; };
    for (const TCase& c : {TCase{L({"K", "Double", "0", "Passed"}), TLineKind::Verdict},
                           TCase{L({"K", "Double", "0", "Failed"}), TLineKind::Verdict},
                           TCase{L({"K", "Double", "0", "Failed", "9999", "9999"}), TLineKind::Failure},
                           TCase{L({"K", "Double", "0", "Failed", "12", "12"}), TLineKind::Failure},
                           TCase{Result("K", "Single", 243), TLineKind::Result},
                           TCase{L({"K", "Double", "0", "0", "0", "9999"}), TLineKind::Result},
                           TCase{L({"K", "Double", "0", "Passed", "1", "1"}), TLineKind::Other},
                           TCase{L({"K", "Double", "0"}), TLineKind::Other},
                           TCase{L({"K", "Double", "0", "x", "1", "1"}), TLineKind::Other},
                           TCase{"plain", TLineKind::Other}}) {
        EXPECT_EQ(LineKind(c.Line), c.Kind) << c.Line;
        EXPECT_EQ(IsResultLine(c.Line), c.Kind == TLineKind::Result) << c.Line;
        EXPECT_EQ(IsFailureLine(c.Line), c.Kind == TLineKind::Failure) << c.Line;
        EXPECT_EQ(IsVerdictLine(c.Line), c.Kind == TLineKind::Verdict) << c.Line;
    }
    // Name and precision are joined without a separator. Different pairs can therefore give the
    // same key, such as AB with Double and ABD with "ouble".
    EXPECT_EQ(LineKey(Result("RegtToPolMQSPas1", "Double", 1)), "RegtToPolMQSPas1Double");
}

TEST(Spread, PercentClassAndText)
{
    // The spread is the difference relative to the mean of both values: for 100 and 104 that is 4
    // / 102, or 3.9 %. Up to and including 2 % is green, up to and including 5 % yellow, above
    // that red. Two zeros give 0 instead of a division by zero, and 100 against 0 gives the
    // largest value here, 100 / 50 = 200 %.
    struct TCase { double A, B; const char* Text; TSpreadClass Class; };
    for (const TCase& c : {TCase{100, 104, "3.9", TSpreadClass::Yellow}, TCase{99, 101, "2.0", TSpreadClass::Green},
                           TCase{195, 205, "5.0", TSpreadClass::Yellow}, TCase{100, 102, "2.0", TSpreadClass::Green},
                           TCase{95, 105, "10.0", TSpreadClass::Red}, TCase{100, 100, "0.0", TSpreadClass::Green},
                           TCase{100, 0, "200.0", TSpreadClass::Red}, TCase{0, 0, "0.0", TSpreadClass::Green}}) {
        const double spread = SpreadPercent(c.A, c.B);
        EXPECT_EQ(PercentText(spread), c.Text) << c.A << " " << c.B;
        EXPECT_EQ(SpreadClassOf(spread), c.Class) << c.A << " " << c.B;
    }
    // Compared exactly, not by rounded text, because these two values lie right on the class
    // limits; a result a hair above 2.0 or 5.0 would change the colour.
    EXPECT_EQ(SpreadPercent(99, 101), 2.0);
    EXPECT_EQ(SpreadPercent(195, 205), 5.0);
}

// The record of an analysis that had at least two lines but no usable pair. It differs from a
// default TSpreadResult, which stands for an analysis that did not run, and the window treats the
// two differently: the first empties its fields, the second leaves them alone.
TSpreadResult RanAndFoundNothing()
{
    TSpreadResult r;
    r.Ran = true;
    return r;
}

// What an analysis reported at each new maximum, and what it returned.
struct TSeen {
    // Copies of the records in the order they were reported, so a test can check intermediate
    // maxima as well as the final one.
    std::vector<TSpreadResult> Maxima;
    // The callback holds a pointer to this object, so the TSeen must outlive the analysis it is
    // passed to.
    TSpreadObserver Observer() { return [this](const TSpreadResult& r) { Maxima.push_back(r); }; }
};

TEST(Spread, MaxSpreadOverPairsOfOneKey)
{
    EXPECT_EQ(ComputeMaxSpread(Report({Result("K", "Double", 100)})), TSpreadResult{}); // one line: not run

    // Two lines are enough to run, but K and J have different keys, so nothing is found.
    const TSpreadResult none = ComputeMaxSpread(Report({Result("K", "Double", 100), Result("J", "Double", 104)}));
    EXPECT_EQ(none, RanAndFoundNothing());

    TSeen seen;
    const TSpreadResult r = ComputeMaxSpread(
        Report({Result("RegtToPolMQSPas1", "Double", 100), Result("RegtToPolMQSPas1", "Double", 104)}), seen.Observer());
    EXPECT_TRUE(r.Ran && r.Found);
    EXPECT_EQ(r.Value1, "100");
    EXPECT_EQ(r.Value2, "104");
    EXPECT_EQ(r.PercentText, "3.9");
    EXPECT_EQ(r.Class, TSpreadClass::Yellow);
    EXPECT_EQ(r.Key, "RegtToPolMQSPas1Double");
    EXPECT_EQ(r.Name1, "RegtToPolMQSPas1");
    // Line numbers in the record count from 0, unlike the character positions in the field
    // accessors.
    EXPECT_EQ(std::make_pair(r.Line1, r.Line2), std::make_pair(0, 1));
    // A single pair means a single report to the observer, and it must equal the returned record
    // in every field.
    EXPECT_EQ(seen.Maxima, std::vector<TSpreadResult>{r});

    // Same kernel, other precision: no pair.
    EXPECT_FALSE(ComputeMaxSpread(Report({Result("K", "Double", 100), Result("K", "Single", 300)})).Found);

    // Equal spreads: the last pair in pair order is kept; a spread of 0 counts.
    TSeen ties;
    // Both pairs have the same spread, 10 / 105 and 20 / 210. A tie counts as a new maximum here,
    // so the observer is called twice and B replaces A. The alignment analysis decides ties the
    // other way.
    const TSpreadResult last = ComputeMaxSpread(Report({Result("A", "Double", 100), Result("A", "Double", 110),
                                                        Result("B", "Double", 200), Result("B", "Double", 220)}),
                                                ties.Observer());
    EXPECT_EQ(last.Key, "BDouble");
    ASSERT_EQ(ties.Maxima.size(), 2u);
    EXPECT_EQ(ties.Maxima[0].Key, "ADouble");
    const TSpreadResult zero = ComputeMaxSpread(Report({Result("A", "Double", 100), Result("A", "Double", 100)}));
    EXPECT_EQ(zero.PercentText, "0.0");
    EXPECT_EQ(zero.Class, TSpreadClass::Green);
    // A precision that is none of the three: the bare names are the keys.
    EXPECT_EQ(ComputeMaxSpread(Report({Result("K", "Quad", 100), Result("K", "Double", 104)})).Key, "K");
}

// "Passed", "Failed" and the 9999 of a failure line are no runtimes: pairing
// them with a measurement gave spreads near 200 % on red for nothing.
TEST(Spread, VerdictAndFailureLinesAreNotMeasurements)
{
    const std::string r100 = Result("K", "Double", 100), r104 = Result("K", "Double", 104),
                      passed = L({"K", "Double", "0", "Passed"}), failed = L({"K", "Double", "0", "Failed"}),
                      failure = L({"K", "Double", "0", "Failed", "9999", "9999"});
    // Line1 and Line2 are the expected indexes, with -1 for no pair. In the last case the
    // measurements stand at 1 and 3 with other lines around them, which shows that indexes refer
    // to the whole report and not to the measurements alone.
    struct TCase { std::vector<std::string> Lines; int Line1, Line2; };
    for (const TCase& c : {TCase{{r100, passed}, -1, -1}, TCase{{passed, r100}, -1, -1}, TCase{{r100, failure}, -1, -1},
                           TCase{{passed, failed, failure, failure}, -1, -1}, TCase{{passed, r100, failure, r104}, 1, 3}}) {
        const TSpreadResult r = ComputeMaxSpread(Report(c.Lines));
        // Lines that are no measurements still count towards the two lines needed to run, so even
        // a report of verdicts alone gives Ran without Found.
        EXPECT_TRUE(r.Ran);
        EXPECT_EQ(std::make_pair(r.Line1, r.Line2), std::make_pair(c.Line1, c.Line2)) << c.Lines.size();
        EXPECT_EQ(r.PercentText, c.Line1 < 0 ? "" : "3.9");
    }
    // The names would pair as alignment variants, so only the kind of the second line keeps each
    // of these from being compared with the 100.
    for (const std::string& other : {L({"KernXb", "Double", "0", "Passed"}), L({"KernXb", "Double", "0", "Failed", "9999", "9999"}),
                                     L({"KernXb", "Double", "0", "Failed"})})
        EXPECT_EQ(ComputeAlignmentSpread(Report({Result("KernXa", "Double", 100), other})), RanAndFoundNothing());
}

TEST(Spread, AlignmentVariants)
{
    // Variants are matched by name only: the last two characters are dropped, the rest must be
    // equal, and the last letter must lie in a to d. Precision is ignored, so Double pairs with
    // Single here, giving 10 / 105 = 9.5 %.
    const TSpreadResult r = ComputeAlignmentSpread(Report({Result("KernXa", "Double", 100), Result("KernXb", "Single", 110)}));
    EXPECT_EQ(r.PercentText, "9.5");
    EXPECT_EQ(r.Name1, "KernXa");
    EXPECT_EQ(r.Name2, "KernXb");
    EXPECT_EQ(r.Value1, "100");
    EXPECT_EQ(r.Value2, "110");
    // The alignment analysis fills in neither class nor key; both keep their defaults, and the
    // full-record comparisons in these tests depend on that.
    EXPECT_EQ(r.Class, TSpreadClass::None);
    EXPECT_EQ(r.Key, "");
    // Two characters are dropped, not one, so KernXa and KernYb share the stem "Kern" and do pair.
    // KernXe below has the right stem but a letter past d.
    EXPECT_EQ(ComputeAlignmentSpread(Report({Result("KernXa", "Double", 100), Result("KernYb", "Double", 110)})).Name2, "KernYb");
    EXPECT_FALSE(ComputeAlignmentSpread(Report({Result("KernXa", "Double", 100), Result("KernXe", "Double", 110)})).Found);
    EXPECT_FALSE(ComputeAlignmentSpread(Report({Result("KernXa", "Double", 100)})).Ran);
    // Only zero spreads: nothing kept; equal maxima: the first one.
    EXPECT_EQ(ComputeAlignmentSpread(Report({Result("Ka", "Double", 100), Result("Kb", "Double", 100)})), RanAndFoundNothing());
    // Two-letter names all have an empty stem, so these four lines pair with one another across P
    // and Q as well. The largest spread is Pa against Qb, 120 / 160 = 75 %.
    EXPECT_EQ(ComputeAlignmentSpread(Report({Result("Pa", "Double", 100), Result("Pb", "Double", 110),
                                             Result("Qa", "Double", 200), Result("Qb", "Double", 220)})).Name1,
              "Pa");
    TSeen seen;
    // Longer names keep the stems PKern and QKern apart, leaving two pairs of equal spread. Only a
    // strictly larger spread replaces the maximum here, so the first pair stays and the observer
    // is called once.
    const TSpreadResult first = ComputeAlignmentSpread(Report({Result("PKernXa", "Double", 100), Result("PKernXb", "Double", 110),
                                                               Result("QKernXa", "Double", 200), Result("QKernXb", "Double", 220)}),
                                                       seen.Observer());
    EXPECT_EQ(first.Name1, "PKernXa");
    EXPECT_EQ(seen.Maxima, std::vector<TSpreadResult>{first});
}

// The window core shows each analysis' record in its edits, repaints at each
// new maximum, and empties the fields when nothing was found.
TEST(Spread, TheCoreShowsWhatTheAnalysesFound)
{
    TFakeHostedCore core;
    std::vector<std::vector<std::string>> painted;
    // Records what the edits show at the moment of each repaint. This proves that the core fills
    // all four fields before it repaints, not after.
    core.host.Fake.Repaint = [&] {
        painted.push_back({core.Bench1Edit.Text, core.Bench2Edit.Text, core.MaxSpreadBenchPercentageEdit.Text,
                           core.FunctionNameEdit.Text});
    };
    // The three pairs come in the order (100,104), (100,95), (104,95) with rising spreads of 3.9,
    // 5.1 and 9.0 %, so each one is a new maximum and each causes a repaint.
    core.Report.Assign({Result("A", "Double", 100), Result("A", "Double", 104), Result("A", "Double", 95)});
    core.ComputeMaxSpread();
    EXPECT_EQ(painted, (std::vector<std::vector<std::string>>{{"100", "104", "3.9", "ADouble"},
                                                               {"100", "95", "5.1", "ADouble"},
                                                               {"104", "95", "9.0", "ADouble"}}));
    EXPECT_EQ(core.MaxSpreadBenchPercentageEdit.Color, TColor::Red);

    core.Report.Assign({Result("A", "Double", 100)}); // one line: the fields keep what they showed
    core.ComputeMaxSpread();
    core.ComputeAlignmentSpread();
    EXPECT_EQ(core.MaxSpreadBenchPercentageEdit.Text, "9.0");
    EXPECT_EQ(core.Bench1Edit.Text, "104");

    core.AlignFunctionName1Edit.Text = "old";
    // The keys all differ, so the first analysis finds nothing, while KernXa and KernXb still pair
    // by stem in the second. Both analyses write to the same Bench edits, which is why these show
    // 100 and 110 at the end.
    core.Report.Assign({Result("KernXa", "Double", 100), Result("KernXb", "Double", 110), Result("A", "Double", 100)});
    core.ComputeMaxSpread(); // no pair: emptied, colour reset
    EXPECT_EQ(core.MaxSpreadBenchPercentageEdit.Text, "");
    EXPECT_EQ(core.FunctionNameEdit.Text, "");
    EXPECT_EQ(core.MaxSpreadBenchPercentageEdit.Color, TColor::InfoBk);
    core.ComputeAlignmentSpread();
    EXPECT_EQ(core.AlignMaxSpreadBenchPercentageEdit.Text, "9.5");
    EXPECT_EQ(core.AlignFunctionName1Edit.Text, "KernXa");
    EXPECT_EQ(core.AlignFunctionName2Edit.Text, "KernXb");
    EXPECT_EQ(core.Bench1Edit.Text, "100");
    EXPECT_EQ(core.Bench2Edit.Text, "110");
    // Three repaints from the first analysis and one from the alignment pair. Neither the run on a
    // single line nor the emptying of the fields repaints through this path.
    EXPECT_EQ(painted.size(), 4u);
}

// "Clear" and "Clean Results" can be undone once: the report (with its
// lines' notes) and every field the command changed come back; a later
// change of the report drops the undo; a second undo does nothing.
TEST(Undo, ClearAndCleanResultsComeBackOnce)
{
    using TState = std::tuple<std::vector<std::string>, std::vector<std::string>, std::vector<std::string>, TColor>;
    // Takes a snapshot of what an undo must bring back, including the hints of the edits and the
    // notes of the lines, so that two states can be compared in one step.
    auto stateOf = [](TMainCore& core) {
        std::vector<std::string> fields;
        for (auto& [name, edit] : core.Edits())
            fields.push_back(edit->Text + "|" + edit->Hint);
        return TState{core.Report.Lines(), core.Report.Notes(), fields, core.MaxSpreadBenchPercentageEdit.Color};
    };
    // Sets up a report on which both commands change something: the second A line is a duplicate
    // for the cleaning, and one line carries a note. The only pair with equal keys is 100 and 104,
    // so the analysis leaves 3.9 % on yellow.
    auto prepare = [](TMainCore& core) {
        core.Report.Assign({});
        core.Report.Add(Result("A", "Double", 100));
        core.Report.Add(Result("A", "Double", 104));
        core.Report.Add(L({"Lib", "Double", "9", "Failed", "9999", "9999"}), "kernel 'Lib' Double (lib.so) crashed");
        core.Report.Add(Result("KernXa", "Double", 120));
        core.Report.Add(Result("KernXb", "Double", 110));
        core.ComputeMaxSpread();
        // Gives every edit that is still empty a text of its own, its name. Without this, an edit
        // that a command empties and the undo forgets would look the same before and after.
        for (auto& [name, edit] : core.Edits())
            if (edit->Text.empty())
                edit->Text = name;
        core.ValidationEdit.Color = TColor::Red;
    };
    // Both commands go through the same steps by way of member function pointers, each on a fresh
    // core so that no undo from the first run is left for the second.
    const struct {
        const char* Command;
        void (TMainCore::*Click)();
    } commands[] = {{"Clear", &TMainCore::ClearButtonClick}, {"Clean Results", &TMainCore::CleanResultsButtonClick}};
    for (const auto& c : commands) {
        SCOPED_TRACE(c.Command);
        TFakeHostedCore core;
        prepare(core);
        EXPECT_FALSE(core.CanUndoClear());
        const TState before = stateOf(core);
        EXPECT_EQ(core.MaxSpreadBenchPercentageEdit.Color, TColor::Yellow);
        (core.*c.Click)();
        // Guards the test itself: if the command changed nothing, the comparison after the undo
        // would pass without proving anything.
        EXPECT_NE(stateOf(core), before);
        EXPECT_TRUE(core.CanUndoClear());
        core.UndoClear();
        EXPECT_EQ(stateOf(core), before);
        // The stored record of the analysis must return along with the texts, not just what the
        // edits display.
        EXPECT_EQ(core.MaxSpreadFound.PercentText, "3.9");
        EXPECT_FALSE(core.CanUndoClear());
        core.UndoClear(); // one level: nothing more comes back
        EXPECT_EQ(stateOf(core), before);

        // Any later change of the report drops the undo.
        (core.*c.Click)();
        const TState after = stateOf(core);
        // Adding a line and deleting it again leaves the report as it was, yet the undo is gone.
        // What counts is that a change took place, not whether the content differs.
        core.Report.Add(Result("B", "Single", 50));
        core.Report.Delete(core.Report.Count() - 1);
        EXPECT_FALSE(core.CanUndoClear());
        core.UndoClear();
        EXPECT_EQ(stateOf(core), after);
    }
    // Of "Clean Results" then "Clear", the undo gives back what "Clear" found.
    TFakeHostedCore core;
    prepare(core);
    core.CleanResultsButtonClick();
    const TState cleaned = stateOf(core);
    core.ClearButtonClick();
    core.UndoClear();
    EXPECT_EQ(stateOf(core), cleaned);
    // The second command replaced the undo of the first, so the report from before the cleaning
    // cannot be reached any more.
    EXPECT_FALSE(core.CanUndoClear());
}

TEST(Cleaning, KeepsTheTopmostLineOfEachKey)
{
    const std::string a100 = Result("RegtToPolMQSPas1", "Double", 100), b110 = Result("RectToPol_WEV_PAS", "Double", 110),
                      a120 = Result("RegtToPolMQSPas1", "Double", 120), as = Result("RegtToPolMQSPas1", "Single", 90),
                      v = L({"RegtToPolMQSPas1", "Double", "0", "Passed"}),
                      fail = L({"RegtToPolMQSPas1", "Double", "0", "Failed", "9999", "9999"});
    // The cleaning also orders by precision, which is why Single before Double comes out reversed
    // although nothing is removed. Kinds of line do not matter to the key: a verdict on top
    // removes a measurement of the same kernel and precision, and a measurement on top removes a
    // failure line.
    struct TCase { std::vector<std::string> In, Out; };
    for (const TCase& c : {TCase{{a100, b110, a120}, {a100, b110}}, TCase{{as, a100}, {a100, as}},
                           TCase{{v, a100}, {v}}, TCase{{a100, fail}, {a100}}, TCase{{a100, a100, a100, b110}, {a100, b110}},
                           TCase{{}, {}}, TCase{{a120}, {a120}}}) {
        TReportLines r = Report(c.In);
        RemoveDuplicateResults(r);
        EXPECT_EQ(r.Lines(), c.Out);
    }
}

// Straightforward versions of the orderings, the cleaning and the analyses,
// written from their definitions: exchange sorts over adjacent lines, a loop
// over every pair of lines, deletion of every line whose key occurs above.
// The report's own versions must give the same, line for line and maximum for
// maximum, on random reports.
namespace reference {
// Passes over the lines until one pass makes no exchange. The predicate must be false for equal
// lines, otherwise they would be swapped back and forth forever. Only neighbours are compared, so
// a line cannot jump over one it may not be exchanged with, and that is part of the defined
// result.
template <class TOutOfOrder>
void ExchangeSort(std::vector<std::string>& lines, TOutOfOrder outOfOrder)
{
    for (bool exchanged = true; exchanged;) {
        exchanged = false;
        // Written as i + 1 < size because size - 1 would wrap around for an empty list.
        for (std::size_t i = 0; i + 1 < lines.size(); ++i)
            if (outOfOrder(lines[i], lines[i + 1])) {
                std::swap(lines[i], lines[i + 1]);
                exchanged = true;
            }
    }
}

// A precision that is none of the three is never out of order with a neighbour and so acts as a
// wall: Single, Quad, Extended stays as it is, although Single and Extended on their own would be
// exchanged.
void SortByPrecision(std::vector<std::string>& lines)
{
    ExchangeSort(lines, [](const std::string& a, const std::string& b) {
        const std::string pa = PrecisionField(a), pb = PrecisionField(b);
        return (pa == "Single" && pb == "Extended") || (pa == "Double" && pb == "Extended") ||
               (pa == "Single" && pb == "Double");
    });
}

void SortByRuntime(std::vector<std::string>& lines)
{
    ExchangeSort(lines, [](const std::string& a, const std::string& b) {
        const auto va = DecimalToDouble(LastField(a)), vb = DecimalToDouble(LastField(b));
        // The lower line moves up if it has a number and the upper one has none, or if its number
        // is smaller. Two equal numbers, or two lines without one, stay put.
        const bool bFirst = vb && (!va || *vb < *va);
        // The precision texts must match exactly, which makes other lines act as walls: Double
        // 500, Extended 100, Double 50 is left unchanged when the report was not ordered by
        // precision first.
        return bFirst && PrecisionField(a) == PrecisionField(b);
    });
}

void RemoveDuplicates(std::vector<std::string>& lines)
{
    // Ordering comes before deletion because it decides which line is topmost when keys of
    // different precisions join to the same text. In the loops below, j stays put after an erase,
    // since the next line has moved into its place.
    SortByPrecision(lines);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        for (std::size_t j = i + 1; j < lines.size();)
            if (NameField(lines[j]) + PrecisionField(lines[j]) == NameField(lines[i]) + PrecisionField(lines[i]))
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(j));
            else
                ++j;
}

// Every maximum in the order found; the last is what the analysis keeps.
std::vector<TSpreadResult> Spread(const std::vector<std::string>& lines, bool alignment)
{
    std::vector<TSpreadResult> maxima;
    double max = 0;
    const int n = static_cast<int>(lines.size());
    // Pairs are visited with the first index in the outer loop and the second always below it. The
    // order is part of what is compared, since it decides which maxima are reported and who wins a
    // tie.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            const std::string &a = lines[static_cast<std::size_t>(i)], &b = lines[static_cast<std::size_t>(j)];
            if (!IsResultLine(a) || !IsResultLine(b))
                continue;
            const std::string na = NameField(a), nb = NameField(b);
            // The precision of the first line alone decides how both keys are built. AB Double
            // above ABD "ouble" gives "ABDouble" twice and so a pair; in the reverse order the
            // bare names ABD and AB are compared, and they differ.
            const bool withPrecision = IsPrecisionName(PrecisionField(a));
            const std::string keyA = withPrecision ? na + PrecisionField(a) : na;
            const std::string keyB = withPrecision ? nb + PrecisionField(b) : nb;
            // Names of up to two characters have an empty stem, so Ka, Kb and a lone "a" all
            // belong together.
            const auto stem = [](const std::string& name) { return name.size() > 2 ? name.substr(0, name.size() - 2) : ""; };
            // The check for an empty name must come first, because back() on an empty string is
            // undefined.
            const auto variant = [](const std::string& name) { return !name.empty() && name.back() >= 'a' && name.back() <= 'd'; };
            if (alignment ? (stem(na) != stem(nb) || !variant(na) || !variant(nb)) : keyA != keyB)
                continue;
            const double spread = SpreadPercent(LineValue(a), LineValue(b));
            // The one difference in choosing a maximum: alignment needs a strictly larger spread,
            // so a spread of 0 is not kept and the first of equals wins, while the other analysis
            // accepts equality, so 0 counts and the last of equals wins.
            if (alignment ? spread > max : spread >= max) {
                max = spread;
                TSpreadResult r = RanAndFoundNothing();
                r.Found = true;
                r.Line1 = i;
                r.Line2 = j;
                r.Value1 = ValueText(a);
                r.Value2 = ValueText(b);
                r.Percent = max;
                r.PercentText = PercentText(max);
                r.Name1 = na;
                r.Name2 = nb;
                if (!alignment) {
                    r.Key = keyA;
                    r.Class = SpreadClassOf(max);
                }
                maxima.push_back(r);
            }
        }
    return maxima;
}
} // namespace reference

// Random reports of the three layouts and of odd lines: few names, so that
// keys repeat; few runtimes, so that values tie; names whose stems and
// variant letters pair; names and precisions whose texts join to the same key.
// Without negative values no spread can raise an x87 exception, which lets
// the analyses pass over lines that cannot raise the maximum.
std::vector<std::string> RandomReport(std::mt19937& random, int count, bool negative)
{
    // AB and ABD are here for the keys that join alike with the precisions Double and "ouble"; the
    // empty name and "a" exercise the shortest stems.
    const std::vector<std::string> names = {"RegtToPolMQSPas1", "RectToPol_WEV_IA32", "KernXa", "KernXb", "KernYc",
                                            "KernXe", "Ka", "Kb", "AB", "ABD", "", "a"};
    // Double and Single are listed twice so that they are drawn twice as often and more lines
    // share a key.
    const std::vector<std::string> precisions = {"Extended", "Double", "Single", "Double", "Single", "ouble", "Quad", ""};
    // "100" and "1e2" tie as numbers though their texts differ, " 7" has a leading blank, "123456"
    // is longer than the displayed value may be, and "x" is no number at all.
    std::vector<std::string> runtimes = {"80", "81", "99", "100", "104", "9999", "0", "123456", "1e2", " 7", "x"};
    if (negative)
        runtimes.push_back("-5");
    const auto pick = [&random](const std::vector<std::string>& from) {
        // The distribution includes both ends, hence size - 1. An empty list would make the upper
        // bound wrap around.
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    std::vector<std::string> lines;
    for (int k = 0; k < count; ++k) {
        // Separate declarators are evaluated from left to right, so the draws come in a fixed
        // order and the same generator state gives the same report.
        const std::string name = pick(names), precision = pick(precisions), runtime = pick(runtimes);
        // Half of the draws, 5 to 9, fall to the default and give a line with six fields; the
        // other five forms get one draw in ten each. Case 4 has one field fewer than a
        // measurement, and case 3 supplies lines with missing fields or none.
        switch (std::uniform_int_distribution<int>(0, 9)(random)) {
        case 0: lines.push_back(L({name, precision, "0", "Passed"})); break;
        case 1: lines.push_back(L({name, precision, "0", "Failed"})); break;
        case 2: lines.push_back(L({name, precision, "0", "Failed", "9999", "9999"})); break;
        case 3: lines.push_back(pick({"plain", "a\tb", "", "\t\t", name + "\t" + precision + "\t" + runtime})); break;
        case 4: lines.push_back(L({name, precision, "0", pick(runtimes), runtime})); break;
        default: lines.push_back(L({name, precision, "0", "40", "40", runtime})); break;
        }
    }
    return lines;
}

// A line's note (a loaded kernel's fault) goes where the line goes: through
// both orderings, cleaning, exchanges and deletions; identical lines keep
// their notes in their order; a line added without one has none.
TEST(Notes, FollowTheirLines)
{
    const std::string failA = L({"A", "Double", "9", "Failed", "9999", "9999"});
    const std::string failV = L({"V", "Single", "9", "Failed"});
    TReportLines r;
    r.Add(failV, "crashed");
    r.Add(Result("B", "Double", 120));
    r.Add(failA, "hung first");
    r.Add(Result("B", "Double", 100));
    r.Add(failA, "hung again");
    r.Add(L({"C", "Extended", "0", "Passed"}));
    // Returns the note of the nth line with this text, counting from 0. The counter goes down only
    // on a text match, because && skips the right side otherwise: for occurrence 1 the first match
    // lowers it to 0 and the second match is taken.
    auto noteOf = [&r](const std::string& line, int occurrence = 0) {
        for (int i = 0; i < r.Count(); ++i)
            if (r.Get(i) == line && occurrence-- == 0)
                return r.Note(i);
        return std::string("(no such line)");
    };
    // After both orderings the report reads C, B 100, B 120, the two equal failure lines, then V.
    // Each of those two lines must still have its own note, so text alone is not enough to bring
    // notes back to their lines.
    SortReportByPrecision(r);
    SortReportByRuntime(r);
    EXPECT_EQ(r.Get(0), L({"C", "Extended", "0", "Passed"}));
    EXPECT_EQ(noteOf(failV), "crashed");
    EXPECT_EQ(noteOf(failA, 0), "hung first");
    EXPECT_EQ(noteOf(failA, 1), "hung again");
    EXPECT_EQ(noteOf(Result("B", "Double", 100)), "");
    // Swaps C with V, which puts the Single line on top and leaves the report out of precision
    // order for the cleaning that follows.
    r.Exchange(0, r.Count() - 1);
    EXPECT_EQ(noteOf(failV), "crashed");
    EXPECT_EQ(r.Note(0), "crashed");
    // The cleaning has to reorder and delete with notes attached. Of the two equal failure lines
    // the upper one survives, and with it "hung first".
    RemoveDuplicateResults(r);
    EXPECT_EQ(noteOf(failV), "crashed");
    EXPECT_EQ(noteOf(failA), "hung first");
    EXPECT_EQ(noteOf(Result("B", "Double", 100)), "");
    // Both calls of Lines() must refer to the same vector for the subtraction to make sense. If
    // the line were missing, the result would equal Count(), which the assertion below catches
    // before Delete is called.
    const int v = int(std::find(r.Lines().begin(), r.Lines().end(), failV) - r.Lines().begin());
    ASSERT_LT(v, r.Count());
    r.Delete(v);
    for (int i = 0; i < r.Count(); ++i)
        EXPECT_NE(r.Note(i), "crashed") << r.Get(i);
    EXPECT_EQ(noteOf(failA), "hung first");
    r.Clear();
    r.Add(failA);
    // A line whose text once had a note must not get it back after Clear, so notes are tied to
    // entries and not to texts.
    EXPECT_EQ(r.Note(0), "");
}

TEST(Equivalence, OrderingsCleaningAndSpreadsMatchTheStraightforwardVersions)
{
    // A fixed seed makes each run check the same reports, so the round number in a failure message
    // is enough to find the case again.
    std::mt19937 random(20261222);
    for (int round = 0; round < 300; ++round) {
        // Counts from 0 to 60 include the empty report and the single line that no analysis runs
        // on. Even rounds may contain negative runtimes, odd rounds may not, so both ways through
        // the analyses are covered.
        const std::vector<std::string> lines = RandomReport(random, std::uniform_int_distribution<int>(0, 60)(random), round % 2 == 0);
        std::vector<std::string> expected = lines;
        TReportLines r = Report(lines);
        // From here on, expected and r go through the same steps in parallel. The runtime ordering
        // below starts from the result of this one, as a precision ordering followed by a runtime
        // ordering would.
        reference::SortByPrecision(expected);
        SortReportByPrecision(r);
        ASSERT_EQ(r.Lines(), expected) << "by precision, round " << round;
        reference::SortByRuntime(expected);
        SortReportByRuntime(r);
        ASSERT_EQ(r.Lines(), expected) << "by runtime, round " << round;
        // The runtime ordering on a report that was not ordered by precision first.
        std::vector<std::string> byRuntime = lines;
        reference::SortByRuntime(byRuntime);
        TReportLines unsorted = Report(lines);
        SortReportByRuntime(unsorted);
        ASSERT_EQ(unsorted.Lines(), byRuntime) << "by runtime alone, round " << round;

        // The analyses run on the raw report and on the ordered one, because the order of the
        // lines changes the order of the pairs and so the maxima and ties.
        for (const std::vector<std::string>& report : {lines, expected}) {
            for (bool alignment : {false, true}) {
                TSeen seen;
                const TSpreadResult kept = alignment ? ComputeAlignmentSpread(Report(report), seen.Observer())
                                                     : ComputeMaxSpread(Report(report), seen.Observer());
                const std::vector<TSpreadResult> maxima = reference::Spread(report, alignment);
                // Comparing the whole sequence is stricter than comparing the result: a shortcut
                // that skipped or reordered an intermediate maximum would still end on the right
                // pair but would repaint the window differently.
                ASSERT_EQ(seen.Maxima, maxima) << "alignment " << alignment << ", round " << round;
                // Three outcomes: fewer than two lines give the default record, no pair gives Ran
                // alone, and otherwise the last maximum is the one kept.
                const TSpreadResult last = report.size() < 2 ? TSpreadResult{}
                                           : maxima.empty()  ? RanAndFoundNothing()
                                                             : maxima.back();
                ASSERT_EQ(kept, last) << "alignment " << alignment << ", round " << round;
            }
        }

        std::vector<std::string> cleaned = lines;
        reference::RemoveDuplicates(cleaned);
        TReportLines c = Report(lines);
        RemoveDuplicateResults(c);
        ASSERT_EQ(c.Lines(), cleaned) << "cleaning, round " << round;
    }
}

class ReportFileTest : public ::testing::Test {
protected:
    // The process id in the folder name keeps test processes running at the same time out of each
    // other's files.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("r2p-report-" + std::to_string(getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override
    {
        // One test takes away write permission on the folder, and without it the files inside
        // could not be removed. Resetting it here also covers a test that stops early on a failed
        // assertion.
        chmod(dir.c_str(), 0755);
        std::filesystem::remove_all(dir);
    }
    // Opened in binary so that line ends arrive as stored. For an empty file the stream insertion
    // sets its fail bit, but the returned string is still empty, as wanted.
    static std::string Bytes(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(ReportFileTest, RoundTripWithCrLf)
{
    const std::vector<std::string> lines = {L({"RegtToPolMQSPas1", "Double", "0", "Passed"}), Result("K", "Single", 243),
                                            L({"K", "Extended", "0", "Failed", "9999", "9999"})};
    const auto path = dir / "ComplexRectToPolBenchReport.Txt";
    SaveReportFile(path, lines);
    // Every line ends in CR LF, the last one included. Loading must strip both characters, or the
    // next comparison would fail on the CR.
    EXPECT_EQ(Bytes(path), lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n");
    EXPECT_EQ(LoadReportFile(path), lines);
    // Saving an empty report replaces the earlier content with an empty file, and that file loads
    // as an empty report rather than as an error.
    SaveReportFile(path, {});
    EXPECT_EQ(Bytes(path), "");
    EXPECT_TRUE(LoadReportFile(path).empty());
}

TEST_F(ReportFileTest, FailedWriteLeavesTheOldFile)
{
    const auto path = dir / "report.txt";
    SaveReportFile(path, {Result("K", "Single", 243)});
    // Without write permission on the folder, no file can be created, renamed or removed in it,
    // although the old report itself would still be writable.
    chmod(dir.c_str(), 0555);
    // Root writes into read-only folders: the save runs as an ordinary user
    // in a child process when this test runs as root.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child ends only through _exit, so that it neither runs the rest of the tests nor flushes
    // output buffers inherited from the parent. Its codes are 0 for the expected error, 1 for a
    // save that succeeded, 2 for another message and 3 if the user could not be changed.
    if (child == 0) {
        if (geteuid() == 0 && setuid(65534) != 0)
            _exit(3);
        try {
            SaveReportFile(path, {Result("K", "Single", 1)});
        } catch (const EReportFileError& e) {
            _exit(std::string(e.what()).find("Permission denied") != std::string::npos ? 0 : 2);
        }
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The exit code only means something if the child ended by itself, so a child killed by a
    // signal stops the test here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(LoadReportFile(path), std::vector<std::string>{Result("K", "Single", 243)});
    // One entry in the folder means only the old report is there and no partly written file was
    // left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST_F(ReportFileTest, FailedWriteOnAFullDiskLeavesTheOldFile)
{
    const auto path = dir / "report.txt";
    SaveReportFile(path, {Result("K", "Single", 243)});
    // A file size limit makes writes fail as a full disk does.
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default this signal ends the process when the size limit is exceeded. Ignored, it lets
    // the write return an error that SaveReportFile can turn into an exception.
    signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
    // again afterwards.
    tiny.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &tiny);
    // A hundred lines are far beyond 16 bytes, so the write cannot fit under the limit.
    std::vector<std::string> many(100, Result("K", "Single", 1));
    EXPECT_THROW(SaveReportFile(path, many), EReportFileError);
    // The limit applies to every file this process writes, so it is lifted right after the save,
    // before anything else needs to write.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(LoadReportFile(path), std::vector<std::string>{Result("K", "Single", 243)});
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1)
        << "the temporary file was left behind";
    // A device is written in place, never replaced.
    EXPECT_THROW(SaveReportFile("/dev/full", {Result("K", "Single", 1)}), EReportFileError);
    // The keyword struct is needed because stat is also the name of the function called below. If
    // the save had put a new file in the device's place, it would no longer be a character device.
    struct stat info;
    ASSERT_EQ(stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST_F(ReportFileTest, MissingFolderAndSymbolicLinks)
{
    const auto target = dir / "target.txt", link = dir / "link.txt";
    SaveReportFile(target, {});
    std::filesystem::create_symlink(target, link);
    // Saving through the link must change the file it points to. Replacing the path itself with a
    // new file would turn the link into an ordinary file and leave the target empty.
    SaveReportFile(link, {Result("K", "Single", 2)});
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(LoadReportFile(target), std::vector<std::string>{Result("K", "Single", 2)});
    const auto path = dir / "missing-folder" / "report.txt";
    try {
        SaveReportFile(path, {Result("K", "Single", 1)});
        FAIL();
    } catch (const EReportFileError& e) {
        // The message must contain the full path, so the user can see which folder is missing.
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos);
    }
}

TEST_F(ReportFileTest, RefusesWhatIsNotAReport)
{
    // Says is a fragment the error message must contain, so a file rejected for the wrong reason
    // fails the test too.
    struct TCase { const char* Content; const char* Says; };
    // Line numbers in the messages count from 1, and 1 + 2 against 4 is the wrong sum. The last
    // content is written as two literals because a hex escape takes in every hex digit that
    // follows, and the E of ELF would become part of it.
    for (const TCase& c : {TCase{"K\tDouble\t0\tPassed\r\nhello world\r\n", "line 2"},
                           TCase{"K\tQuad\t0\tPassed\r\n", "precision"},
                           TCase{"K\tDouble\t0\t1\t2\t4\r\n", "sum"},
                           TCase{"K\tDouble\tZ\tPassed\r\n", "alignment digit"},
                           TCase{"\x7f" "ELF\x01\x02", "line 1"}}) {
        const auto path = dir / "bad.txt";
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before it is loaded below.
        std::ofstream(path, std::ios::binary) << c.Content;
        try {
            LoadReportFile(path);
            FAIL() << c.Content;
        } catch (const EReportFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(LoadReportFile(dir / "nothing-here.txt"), EReportFileError);
}
} // namespace
