// rect2polar-cli validate, benchmark and report: the window's commands run on
// the same core object, printed instead of shown.
#include "app/MainCore.h"
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/Json.h"
#include "report/ReportFields.h"
#include "report/ReportFile.h"

#include <iostream>
#include <optional>

namespace {
const char* SpreadClass(TColor colour)
{
    switch (colour) {
    case TColor::Green: return "green";
    case TColor::Yellow: return "yellow";
    case TColor::Red: return "red";
    default: return "none";
    }
}

// A core as the window has it after creation, with the user's precision and
// rounding chosen through the two lists (so through their handlers).
void PrepareCore(TMainFormCore& core, const TArguments& args)
{
    core.FormCreate();
    const TControlChoice choice = ParseControlChoice(args);
    core.Set8087PrecisionRadioGroup.SetItemIndex(choice.PrecisionItem);
    core.SetRoundModeRadioGroup.SetItemIndex(choice.RoundingItem);
}

// What the commands run on: one kernel, a whole list, or every list.
struct TTarget {
    std::optional<TPrecision> Precision;
    int Item = -1; // -1: every item
};

TTarget ParseTarget(const TArguments& args, const char* verb)
{
    TTarget t;
    if (const auto p = args.Value("precision"))
        t.Precision = ParsePrecision(*p);
    const auto kernel = args.Value("kernel");
    if (kernel && args.Has("all"))
        throw EUsage("give either --kernel NAME or --all, not both");
    if (kernel) {
        if (!t.Precision)
            throw EUsage("missing value: --kernel needs --precision extended|double|single");
        t.Item = CatalogueIndex(*t.Precision, *kernel);
        if (t.Item < 0)
            throw EUsage("unknown kernel '" + *kernel + "'");
    } else if (!args.Has("all") && !args.Has("bench-test")) {
        throw EUsage(std::string("missing value: ") + verb + " needs --kernel NAME with --precision, or --all");
    }
    return t;
}

// Selects each chosen item of the target's list in turn, as a user would,
// and runs the command of that precision.
void RunOnList(TMainFormCore& core, const TTarget& target, void (TMainFormCore::*command)(TPrecision))
{
    TRadioGroupState& group = core.SelectionGroup(*target.Precision);
    for (int k = 0; k < group.Count(); ++k) {
        if (target.Item >= 0 && k != target.Item)
            continue;
        group.SetItemIndex(k);
        (core.*command)(*target.Precision);
    }
}

void SaveIfAsked(const TMainFormCore& core, const TArguments& args)
{
    if (const auto path = args.Value("report"))
        core.SaveReport(*path);
}

std::string JsonLines(const std::vector<std::string>& lines)
{
    std::string out = "[";
    for (std::size_t i = 0; i < lines.size(); ++i)
        out += (i ? "," : "") + JsonString(lines[i]);
    return out + "]";
}

int SettleDelayOption(const TArguments& args)
{
    const auto ms = args.Value("settle-ms");
    return ms ? ParseNonNegative("settle-ms", *ms) : SettleDelay;
}
} // namespace

int ValidateCommand(const std::vector<std::string>& argv, std::ostream& out)
{
    const TArguments args(argv, {"precision", "kernel", "precision-control", "rounding", "settle-ms", "report"},
                          {"all", "json"});
    const TTarget target = ParseTarget(args, "validate");
    TMainFormCore core;
    core.SettleDelayMs = SettleDelayOption(args);
    PrepareCore(core, args);
    if (!target.Precision)
        core.ValidateAllButtonClick();
    else
        RunOnList(core, target, &TMainFormCore::ValidateButtonClick);
    bool allPassed = true;
    for (const auto& line : core.Report.Lines()) {
        allPassed = allPassed && LastField(line) == "Passed";
        if (args.Has("json"))
            out << "{\"kernel\":" << JsonString(NameField(line)) << ",\"precision\":" << JsonString(PrecisionField(line))
                << ",\"alignment_digit\":" << JsonString(Copy(line, NthCharPos(line, Tab, 2) + 1, 1))
                << ",\"verdict\":" << JsonString(LastField(line)) << "}\n";
        else
            out << line << '\n';
    }
    SaveIfAsked(core, args);
    return allPassed ? 0 : 1;
}

int BenchmarkCommand(const std::vector<std::string>& argv, std::ostream& out, std::ostream& err)
{
    const TArguments args(argv, {"precision", "kernel", "precision-control", "rounding", "report"},
                          {"all", "bench-test", "json"});
    const TTarget target = ParseTarget(args, "benchmark");
    if (args.Has("bench-test") && (args.Has("all") || target.Item >= 0 || target.Precision))
        throw EUsage("--bench-test runs every list; it takes no --precision, --kernel or --all");
    const bool json = args.Has("json");
    TMainFormCore core;
    PrepareCore(core, args);
    bool failureLine = false;
    core.OnBenchmarkRun = [&](const TBenchmarkRunRecord& run) {
        failureLine = failureLine || run.Failed;
        if (json)
            out << "{\"line\":" << JsonString(run.Line) << ",\"bench1_ns_per_point\":" << run.Bench1NanosecondsPerPoint
                << ",\"bench2_ns_per_point\":" << run.Bench2NanosecondsPerPoint << "}\n";
    };
    bool refusalSaid = false;
    core.OnPriorityRefused = [&] {
        if (!refusalSaid)
            err << "rect2polar-cli: raising the thread priority was refused; running at normal priority\n";
        refusalSaid = true;
    };
    try {
        if (args.Has("bench-test")) {
            core.BenchTestButtonClick();
        } else if (!target.Precision) {
            core.BenchmarkAllButtonClick();
        } else {
            RunOnList(core, target, &TMainFormCore::BenchmarkButtonClick);
        }
    } catch (const std::exception& e) {
        // What the window's default handler would show.
        err << "rect2polar-cli: " << MessageWithFullStop(e.what()) << '\n';
        failureLine = true;
    }
    for (const auto& line : core.Report.Lines())
        failureLine = failureLine || LastField(line) == "9999";
    const TEditState& spread = core.MaxSpreadBenchPercentageEdit;
    if (json) {
        out << "{\"report\":" << JsonLines(core.Report.Lines()) << ",\"max_spread\":" << JsonString(spread.Text)
            << ",\"function_name\":" << JsonString(core.FunctionNameEdit.Text)
            << ",\"spread_class\":" << JsonString(SpreadClass(spread.Color)) << "}\n";
    } else {
        for (const auto& line : core.Report.Lines())
            out << line << '\n';
        out << "Max Spread [%]: " << (spread.Text.empty() ? "-" : spread.Text) << "  Function Name: "
            << (core.FunctionNameEdit.Text.empty() ? "-" : core.FunctionNameEdit.Text) << "  ("
            << SpreadClass(spread.Color) << ")\n";
    }
    SaveIfAsked(core, args);
    return failureLine ? 1 : 0;
}

int ReportCommand(const std::vector<std::string>& argv, std::ostream& out)
{
    const TArguments args(argv, {"output"}, {"json"});
    const auto& pos = args.Positionals();
    if (pos.size() != 2 || (pos[0] != "sort" && pos[0] != "spread" && pos[0] != "clean"))
        throw EUsage("usage: report sort|spread|clean FILE [--json] [--output FILE]");
    std::vector<std::string> lines;
    try {
        lines = LoadReportFile(pos[1]);
    } catch (const EReportFileError& e) {
        throw EUsage(e.what());
    }
    TMainFormCore core;
    core.FormCreate();
    core.Report.Assign(lines);
    const std::string& action = pos[0];
    if (action == "sort") {
        core.SortReportByPrecision();
        core.SortReportByRuntime();
    } else if (action == "spread") {
        core.ComputeMaxSpread();
        core.ComputeAlignmentSpread();
    } else {
        core.CleanResultsButtonClick();
    }
    const std::pair<const char*, const TEditState*> fields[] = {
        {"Bench1Edit", &core.Bench1Edit},
        {"Bench2Edit", &core.Bench2Edit},
        {"MaxSpreadBenchPercentageEdit", &core.MaxSpreadBenchPercentageEdit},
        {"FunctionNameEdit", &core.FunctionNameEdit},
        {"AlignMaxSpreadBenchPercentageEdit", &core.AlignMaxSpreadBenchPercentageEdit},
        {"AlignFunctionName1Edit", &core.AlignFunctionName1Edit},
        {"AlignFunctionName2Edit", &core.AlignFunctionName2Edit}};
    if (args.Has("json")) {
        out << "{\"lines\":" << JsonLines(core.Report.Lines()) << ",\"fields\":{";
        for (std::size_t i = 0; i < std::size(fields); ++i)
            out << (i ? "," : "") << JsonString(fields[i].first) << ":" << JsonString(fields[i].second->Text);
        out << "},\"spread_class\":" << JsonString(SpreadClass(core.MaxSpreadBenchPercentageEdit.Color)) << "}\n";
    } else {
        for (const auto& line : core.Report.Lines())
            out << line << '\n';
        if (action != "sort") {
            for (const auto& [name, edit] : fields)
                out << name << ": " << edit->Text << '\n';
            out << "spread_class: " << SpreadClass(core.MaxSpreadBenchPercentageEdit.Color) << '\n';
        }
    }
    if (const auto output = args.Value("output"))
        core.SaveReport(*output);
    return 0;
}
