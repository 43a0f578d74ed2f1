// rect2polar-cli report: a saved report sorted, its spread computed or
// cleaned ("Clean Results") with the report's own code, which the window's
// commands run too.
#include "cli/VerbSupport.h"
#include "report/DuplicateCleaning.h"
#include "report/ReportOrdering.h"
#include "report/SpreadAnalysis.h"
#include "kernels/QuoteForMessage.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace r2p {

namespace {
// "report ACTION -": the report from standard input, within the size a
// report file may have.
std::string ReadReportFromStandardInput(std::istream& in)
{
    std::string text;
    if (!ReadStandardInput(in, text, ReportFileSizeLimit))
        throw EUsage("standard input holds more than " + std::to_string(ReportFileSizeLimit) +
                     " bytes, the most a report may hold");
    return text;
}

struct TReportPlan {
    std::string Action; // sort, spread or clean
    std::string File;   // "-": standard input
    std::optional<std::string> Output;
};

int Report(const TReportPlan& plan, TWriter& writer, const TVerbStreams& io)
{
    const std::string& action = plan.Action;
    CheckWritableIfAsked(plan.Output);
    std::vector<std::string> lines;
    try {
        lines = plan.File == StandardInputName ? ParseReportText(plan.File, ReadReportFromStandardInput(io.In))
                                               : LoadReportFile(plan.File);
    } catch (const EReportFileError& e) {
        throw EUsage(MessageOf(e));
    }
    TReportLines report;
    report.Assign(lines);
    // The fields the window's result panel would show after the same
    // commands: each analysis that ran shows its pair (the alignment one
    // last, in the two value fields they share).
    TSpreadResult maxSpread, alignment;
    if (action == "sort" || action == "clean") {
        // The window's report is always in the order the benchmark commands
        // leave it, so "Clean Results" keeps each kernel's fastest line; a
        // file (two reports joined) may not be: order it first.
        SortReportByPrecision(report);
        SortReportByRuntime(report);
    }
    if (action == "clean")
        RemoveDuplicateResults(report);
    if (action != "sort") {
        maxSpread = ComputeMaxSpread(report, nullptr);
        alignment = ComputeAlignmentSpread(report, nullptr);
    }
    std::string value1, value2;
    for (const TSpreadResult* shown : {&maxSpread, &alignment})
        if (shown->Ran) {
            value1 = shown->Value1;
            value2 = shown->Value2;
        }
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"Bench1Edit", value1},
        {"Bench2Edit", value2},
        {"MaxSpreadBenchPercentageEdit", maxSpread.PercentText},
        {"FunctionNameEdit", maxSpread.Key},
        {"AlignMaxSpreadBenchPercentageEdit", alignment.PercentText},
        {"AlignFunctionName1Edit", alignment.Name1},
        {"AlignFunctionName2Edit", alignment.Name2}};
    const TMaxSpreadPair pair = action == "sort" ? TMaxSpreadPair{} : TMaxSpreadPair{maxSpread.Value1, maxSpread.Value2};
    writer.Write(TReportSummary{action != "sort", report.Lines(), fields, SpreadClassWord(maxSpread.Class), pair});
    io.Out.flush();
    if (plan.Output)
        SaveReport(report, *plan.Output);
    return ExitSuccess;
}
} // namespace

TPlannedRun PlanReport(const TArguments& args)
{
    const auto& pos = args.Positionals();
    if (pos.empty())
        throw EUsage("missing value: report needs an action (sort, spread or clean) and a FILE");
    const std::string action = LowerCase(pos[0]);
    if (action != "sort" && action != "spread" && action != "clean")
        throw EUsage("unknown action " + QuoteForMessage(pos[0]) + " (sort, spread or clean)");
    if (pos.size() < 2)
        throw EUsage("missing value: report " + action + " needs a FILE");
    const TReportPlan plan{action, pos[1], args.Value("output")};
    return [plan](TWriter& writer, const TVerbStreams& io, const TCatalogue&) { return Report(plan, writer, io); };
}

} // namespace r2p
