// rect2polar-cli report: a saved report sorted, its spread computed or
// cleaned ("Clean Results") with the window's own code.
#include "cli/VerbSupport.h"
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
    TMainCore core;
    core.FormCreate();
    core.Report.Assign(lines);
    TMaxSpreadPair pair;
    if (action == "sort") {
        core.SortReportByPrecision();
        core.SortReportByRuntime();
    } else if (action == "spread") {
        core.ComputeMaxSpread();
        core.ComputeAlignmentSpread();
        pair = {core.MaxSpreadFound.Value1, core.MaxSpreadFound.Value2};
    } else {
        // The window's report is always in the order the benchmark commands
        // leave it, so "Clean Results" keeps each kernel's fastest line; a
        // file (two reports joined) may not be: order it first.
        core.SortReportByPrecision();
        core.SortReportByRuntime();
        core.CleanResultsButtonClick();
        pair = {core.MaxSpreadFound.Value1, core.MaxSpreadFound.Value2};
    }
    std::vector<std::pair<std::string, std::string>> fields;
    for (const auto& [name, edit] :
         {std::pair<const char*, const TEditState*>{"Bench1Edit", &core.Bench1Edit},
          {"Bench2Edit", &core.Bench2Edit},
          {"MaxSpreadBenchPercentageEdit", &core.MaxSpreadBenchPercentageEdit},
          {"FunctionNameEdit", &core.FunctionNameEdit},
          {"AlignMaxSpreadBenchPercentageEdit", &core.AlignMaxSpreadBenchPercentageEdit},
          {"AlignFunctionName1Edit", &core.AlignFunctionName1Edit},
          {"AlignFunctionName2Edit", &core.AlignFunctionName2Edit}})
        fields.emplace_back(name, edit->Text);
    writer.Write(TReportSummary{action != "sort", core.Report.Lines(), fields,
                                SpreadClassWord(core.MaxSpreadFound.Class), pair});
    io.Out.flush();
    if (plan.Output)
        SaveReport(core.Report, *plan.Output);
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
