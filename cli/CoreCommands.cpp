// rect2polar-cli validate, benchmark and report: the window's commands run on
// the same core object, printed instead of shown; check: the kernel contract.
#include "core/MainCore.h"
#include "cli/Commands.h"
#include "report/ReportFields.h"
#include "report/ReportFile.h"
#include "report/SpreadAnalysis.h"
#include "kernels/QuoteForMessage.h"
#include "platform/CpuAffinity.h"
#include "isolation/KernelWorker.h"
#include "validation/ContractCheck.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>

#include <chrono>
#include <optional>
#include <ostream>
#include <vector>

namespace r2p {

namespace {
// The word for the class of the spread the core shows.
const char* SpreadClassWord(TSpreadClass spreadClass)
{
    switch (spreadClass) {
    case TSpreadClass::Green: return "green";
    case TSpreadClass::Yellow: return "yellow";
    case TSpreadClass::Red: return "red";
    case TSpreadClass::None: break;
    }
    return "none";
}

// A core as the window has it after creation, with the user's precision and
// rounding chosen through the two lists (so through their handlers).
void PrepareCore(TMainCore& core, const TArguments& args)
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
        t.Item = ParseKernelItem(*t.Precision, *kernel);
    } else if (!args.Has("all") && !args.Has("bench-test")) {
        throw EUsage(std::string("missing value: ") + verb + " needs --kernel NAME with --precision, or --all");
    }
    return t;
}

int ListSize(TPrecision precision) { return static_cast<int>(CatalogueNames(precision).size()); }

// "2 of 5 runs": how far the runs got when a signal stopped them.
std::string RunsDone(int done, int total, const char* what = "runs")
{
    return std::to_string(done) + " of " + std::to_string(total) + " " + what;
}

// How many kernel runs the target makes.
int KernelRunCount(const TTarget& t)
{
    if (t.Item >= 0)
        return 1;
    if (t.Precision)
        return ListSize(*t.Precision);
    int all = 0;
    for (TPrecision p : AllPrecisions)
        all += ListSize(p);
    return all;
}

// "Bench Test": the three single benchmarks, "Benchmark All", then for each
// list n rounds of the whole list followed by the round's own item.
int BenchTestKernelRunCount()
{
    int runs = static_cast<int>(std::size(AllPrecisions)) + KernelRunCount(TTarget{});
    for (TPrecision p : AllPrecisions)
        runs += ListSize(p) * (ListSize(p) + 1);
    return runs;
}

// Selects each chosen item of the target's list in turn, as a user would,
// and runs the command of that precision.
void RunOnList(TMainCore& core, const TTarget& target, void (TMainCore::*command)(TPrecision))
{
    TRadioGroupState& group = core.SelectionGroup(*target.Precision);
    for (int k = 0; k < group.Count(); ++k) {
        if (target.Item >= 0 && k != target.Item)
            continue;
        group.SetItemIndex(k);
        (core.*command)(*target.Precision);
    }
}

// A report file's failure in the command line's words: "cannot create
// 'x/r.txt': No such file or directory", "'r.txt' line 2 is not a report
// line: ...".
std::string MessageOf(const EReportFileError& e)
{
    if (e.Line() > 0)
        return FileNameForMessage(e.Path()) + " line " + std::to_string(e.Line()) + " is not a report line: " + e.Reason();
    return "cannot " + e.Action() + " " + FileNameForMessage(e.Path()) + ": " + e.Reason();
}

void SaveReport(const TMainCore& core, const std::string& path)
{
    try {
        core.SaveReport(path);
    } catch (const EReportFileError& e) {
        throw EReportNotWritten(MessageOf(e));
    }
}

// --report FILE or --output FILE that could not be written is refused
// before anything runs, so that no measurement is made only to be lost.
void CheckWritableIfAsked(const TArguments& args, const char* option)
{
    const auto path = args.Value(option);
    if (!path)
        return;
    try {
        CheckReportFileWritable(*path);
    } catch (const EReportFileError& e) {
        throw EReportNotWritten(MessageOf(e));
    }
}

// "report ACTION -": the report from standard input, within the size a
// report file may have.
std::string ReadReportFromStandardInput()
{
    std::string text;
    if (!ReadStandardInput(text, ReportFileSizeLimit))
        throw EUsage("standard input holds more than " + std::to_string(ReportFileSizeLimit) +
                     " bytes, the most a report may hold");
    return text;
}

void SaveIfAsked(const TMainCore& core, const TArguments& args)
{
    if (const auto path = args.Value("report"))
        SaveReport(core, *path);
}

int SettleDelayOption(const TArguments& args)
{
    const auto ms = args.Value("settle-ms");
    return ms ? ParseNonNegative("settle-ms", *ms) : SettleDelay;
}

// The progress line on a terminal's standard error: which kernel of how
// many runs now. Cleared before a result line is printed and at the end.
// With --progress it is shown also where standard error is no terminal (a CI
// log), as one plain line per kernel, and also with --json (or another
// form that is not text).
class TProgress {
public:
    TProgress(std::ostream& err, const TArguments& args, const TVerbStreams& io, const char* verb, int total)
        : err_(err), enabled_(args.Has("progress") || (io.ErrIsTerminal && OutputFormat(args) == TFormat::Text)),
          plain_(!io.ErrIsTerminal), verb_(verb), total_(total)
    {
    }
    ~TProgress() { Clear(); }
    void Start(TPrecision precision, int item)
    {
        ++started_;
        if (!enabled_)
            return;
        const auto names = CatalogueNames(precision);
        const char* name = item >= 0 && item < static_cast<int>(names.size()) ? names[static_cast<std::size_t>(item)] : "?";
        // One write, so that the note of a signal (written by its handler)
        // comes before or after the line, never inside it.
        const std::string line = std::string(plain_ ? "" : ClearLine) + verb_ + ' ' + std::to_string(started_) + '/' +
                                 std::to_string(total_) + ": " + name + ' ' + PrecisionText(precision) +
                                 (plain_ ? "\n" : "");
        err_ << line << std::flush;
        shown_ = !plain_;
    }
    void Clear()
    {
        if (shown_)
            err_ << ClearLine << std::flush;
        shown_ = false;
    }
    int Started() const { return started_; }

private:
    static constexpr const char* ClearLine = "\r\033[K"; // back to the line start, erase to its end
    std::ostream& err_;
    bool enabled_;
    bool plain_;
    const char* verb_;
    int total_;
    int started_ = 0;
    bool shown_ = false;
};

constexpr int MaxRepetitions = 100000;

// benchmark --repetitions N [--seed S]: N rounds over the target's kernels,
// each round in its own seeded order.
inline constexpr uint64_t DefaultRepetitionSeed = 20261222;

struct TRepetitionChoice {
    int Count = 1;
    uint64_t Seed = DefaultRepetitionSeed;
};

std::optional<TRepetitionChoice> ParseRepetitions(const TArguments& args)
{
    if (!args.Has("repetitions")) {
        if (args.Has("seed"))
            throw EUsage("--seed orders the runs of --repetitions N; give --repetitions too");
        return std::nullopt;
    }
    if (args.Has("bench-test"))
        throw EUsage("--bench-test runs its own fixed sequence; it takes no --repetitions");
    TRepetitionChoice choice;
    const std::string count = *args.Value("repetitions");
    // The order of all runs is drawn before the first: a count far past any
    // useful one would only exhaust the memory.
    choice.Count = ParseNonNegative("repetitions", count, 1, MaxRepetitions);
    if (const auto seed = args.Value("seed")) {
        char* end = nullptr;
        errno = 0;
        choice.Seed = std::strtoull(seed->c_str(), &end, 10);
        if (seed->empty() || !std::isdigit(static_cast<unsigned char>((*seed)[0])) || *end != '\0' || errno == ERANGE)
            throw EUsage("bad value " + QuoteForMessage(*seed) + " for --seed (a whole number from 0 to 2^64 - 1)");
    }
    return choice;
}

// The kernels of a target in catalogue order.
std::vector<TKernelRef> KernelsOf(const TTarget& t)
{
    std::vector<TKernelRef> kernels;
    for (TPrecision p : AllPrecisions) {
        if (t.Precision && *t.Precision != p)
            continue;
        for (int k = 0; k < ListSize(p); ++k)
            if (t.Item < 0 || k == t.Item)
                kernels.push_back({p, k});
    }
    return kernels;
}

// --cpu N: the measuring thread (this one) stays on processor N. A refusal
// is said once and the runs go on unpinned.
void PinIfAsked(const TArguments& args, const TVerbStreams& io)
{
    const auto cpu = args.Value("cpu");
    if (!cpu)
        return;
    const TPinResult pin = PinCallingThreadToCpu(ParseNonNegative("cpu", *cpu));
    if (!pin.Pinned)
        io.Err << "rect2polar-cli: " << pin.Message << "; running unpinned\n";
}

// The core's host for a verb: the default one, with the verb's observers
// of the runs as they happen.
struct TVerbHost : TCoreHost {
    std::function<void(TPrecision, int)> KernelRunStart;
    std::function<void(const TValidationRunRecord&)> ValidationRun;
    std::function<void(const TBenchmarkRunRecord&)> BenchmarkRun;
    std::function<void()> PriorityRefused;
    std::function<void(const std::string&)> KernelFault;

    void OnKernelRunStart(TPrecision precision, int item) override
    {
        if (KernelRunStart)
            KernelRunStart(precision, item);
    }
    void OnValidationRun(const TValidationRunRecord& run) override
    {
        if (ValidationRun)
            ValidationRun(run);
    }
    void OnBenchmarkRun(const TBenchmarkRunRecord& run) override
    {
        if (BenchmarkRun)
            BenchmarkRun(run);
    }
    void OnPriorityRefused() override
    {
        if (PriorityRefused)
            PriorityRefused();
    }
    void OnKernelFault(const std::string& message) override
    {
        if (KernelFault)
            KernelFault(message);
    }
};

// A loaded kernel's fault, on one line of standard error; the run goes on.
void SayKernelFaults(TVerbHost& host, TProgress& progress, const TVerbStreams& io)
{
    host.KernelFault = [&progress, &io](const std::string& message) {
        progress.Clear();
        io.Err << "rect2polar-cli: " << EscapeForMessage(message) << '\n' << std::flush;
    };
}

// One aggregate per kernel of the target, in catalogue order.
std::vector<TBenchmarkAggregateRecord> AggregatesOf(const std::vector<TBenchmarkRunRecord>& runs,
                                                    const std::vector<TKernelRef>& kernels, int repetitions)
{
    std::vector<TRunSample> samples;
    for (const auto& run : runs)
        samples.push_back(RunSampleOf(run));
    const std::vector<TKernelAggregate> found = AggregateRuns(samples);
    std::vector<TBenchmarkAggregateRecord> records;
    for (const TKernelRef& k : kernels) {
        for (const TKernelAggregate& a : found) {
            if (!(a.Kernel == k))
                continue;
            const auto names = CatalogueNames(k.Precision);
            const bool unstable = std::any_of(a.Timings.Values.begin(), a.Timings.Values.end(),
                                              [](const TTimingMetrics& m) { return m.NanosecondsPerPoint.Summary.Unstable; });
            records.push_back({a, names[static_cast<std::size_t>(k.Item)], PrecisionText(k.Precision), repetitions,
                               unstable});
        }
    }
    return records;
}

// What benchmark was asked: the kernels and how often, how many kernel runs
// that makes, and how the runs are shown.
struct TBenchmarkPlan {
    TTarget Target;
    bool BenchTest = false;
    std::optional<TRepetitionChoice> Repeat;
    std::vector<TKernelRef> Kernels; // of the target, in catalogue order
    int RunCount = 0;
    // The forms other than text show each run as it ends (JSON, the rows of
    // CSV and Markdown), and the text form does on a terminal; the report in
    // its final order follows at the end in every case.
    bool Streamed = false;
    bool PrintRuns = false;
};

TBenchmarkPlan ParseBenchmarkPlan(const TArguments& args, const TVerbStreams& io)
{
    TBenchmarkPlan plan;
    plan.Target = ParseTarget(args, "benchmark");
    plan.BenchTest = args.Has("bench-test");
    if (plan.BenchTest && (args.Has("all") || plan.Target.Item >= 0 || plan.Target.Precision))
        throw EUsage("--bench-test runs every list; it takes no --precision, --kernel or --all");
    plan.Repeat = ParseRepetitions(args);
    plan.Kernels = KernelsOf(plan.Target);
    plan.RunCount = plan.BenchTest ? BenchTestKernelRunCount()
                                   : KernelRunCount(plan.Target) * (plan.Repeat ? plan.Repeat->Count : 1);
    plan.Streamed = OutputFormat(args) != TFormat::Text;
    plan.PrintRuns = plan.Streamed || io.OutIsTerminal;
    return plan;
}

// What measuring leaves besides the core's report: the runs of
// --repetitions, and whether a run failed, ran under a floating-point state
// its kernel changed, or the command ended in an error.
struct TMeasuredBenchmarks {
    std::vector<TBenchmarkRunRecord> Runs;
    bool Failed = false;
};

// Each run as it ends, with its repetition number (1 .., 0 without --repetitions).
using TRunShown = std::function<void(const TBenchmarkRunRecord&, int)>;

// Measuring: the core's commands for the plan, as the window's buttons run
// them. A stop (SIGINT, SIGTERM, SIGHUP) ends the runs after the current
// one; an error ends them as the window's default handler would, said on
// standard error.
TMeasuredBenchmarks MeasureBenchmarks(TMainCore& core, TVerbHost& host, const TBenchmarkPlan& plan,
                                      TProgress& progress, const TStopOnSignals& stop, const TVerbStreams& io,
                                      const TRunShown& showRun)
{
    TMeasuredBenchmarks measured;
    std::map<std::pair<TPrecision, int>, int> repetitionOf;
    // The observers below hold references to this frame: gone with it.
    struct TObserversCleared {
        TVerbHost& Host;
        ~TObserversCleared()
        {
            Host.KernelRunStart = nullptr;
            Host.BenchmarkRun = nullptr;
            Host.PriorityRefused = nullptr;
        }
    } cleared{host};
    host.KernelRunStart = [&](TPrecision p, int item) {
        ThrowIfStopRequested(stop);
        StopIfOutputLost(io);
        progress.Start(p, item);
    };
    SayKernelFaults(host, progress, io);
    host.BenchmarkRun = [&](const TBenchmarkRunRecord& run) {
        // A run under a floating-point state its kernel changed is no result to trust.
        measured.Failed = measured.Failed || run.Failed || !run.FloatStateChange.empty();
        const int repetition = plan.Repeat ? ++repetitionOf[{run.Precision, run.Item}] : 0;
        if (plan.Repeat)
            measured.Runs.push_back(run);
        showRun(run, repetition);
    };
    bool refusalSaid = false;
    host.PriorityRefused = [&] {
        if (!refusalSaid) {
            progress.Clear();
            io.Err << "rect2polar-cli: raising the thread priority was refused; running at normal priority\n";
        }
        refusalSaid = true;
    };
    try {
        if (plan.Repeat) {
            if (!plan.Target.Precision)
                core.RaiseBenchmarkAllPriority(); // the repeated runs over every list select the kernels themselves
            for (const TKernelRef& k : InterleavedOrder(plan.Kernels, plan.Repeat->Count, plan.Repeat->Seed)) {
                core.SelectionGroup(k.Precision).SetItemIndex(k.Item);
                core.BenchmarkButtonClick(k.Precision);
            }
        } else if (plan.BenchTest) {
            core.BenchTestButtonClick();
        } else if (!plan.Target.Precision) {
            core.BenchmarkAllButtonClick();
        } else {
            RunOnList(core, plan.Target, &TMainCore::BenchmarkButtonClick);
        }
    } catch (const EInterrupted&) {
        // The runs so far stand; the report holds them.
    } catch (const EOutputNotWritten&) {
        throw;
    } catch (const std::exception& e) {
        // What the window's default handler would show.
        progress.Clear();
        io.Err << "rect2polar-cli: " << MessageWithFullStop(e.what()) << '\n';
        measured.Failed = true;
    }
    return measured;
}

// The results of the runs: the aggregates of --repetitions, the core's
// final report and result fields, and whether anything failed (a failure
// line of the report included).
struct TBenchmarkResults {
    std::vector<TBenchmarkAggregateRecord> Aggregates;
    TBenchmarkSummary Summary;
    std::size_t SharedRuns = 0; // of the runs of --repetitions
    std::size_t Runs = 0;
    bool Failed = false;
};

TBenchmarkResults BenchmarkResultsOf(const TMainCore& core, const TBenchmarkPlan& plan,
                                     const TMeasuredBenchmarks& measured)
{
    TBenchmarkResults results;
    results.Failed = measured.Failed;
    for (const auto& line : core.Report.Lines())
        results.Failed = results.Failed || IsFailureLine(line);
    if (plan.Repeat)
        results.Aggregates = AggregatesOf(measured.Runs, plan.Kernels, plan.Repeat->Count);
    const TEditState& spread = core.MaxSpreadBenchPercentageEdit;
    results.Summary = {core.Report.Lines(), spread.Text, core.FunctionNameEdit.Text,
                       SpreadClassWord(core.MaxSpreadFound.Class)};
    results.Runs = measured.Runs.size();
    results.SharedRuns = static_cast<std::size_t>(
        std::count_if(measured.Runs.begin(), measured.Runs.end(), [](const auto& r) { return r.Shared; }));
    return results;
}

// Reporting: one run as it ends, and the results after the last.
void ReportBenchmarkRun(TWriter& writer, const TBenchmarkRunRecord& run, int repetition)
{
    if (repetition > 0)
        writer.Write(TRepeatedRunRecord{run, repetition});
    else
        writer.Write(run);
}

void ReportBenchmarkResults(TWriter& writer, const TBenchmarkResults& results, const TBenchmarkPlan& plan,
                            const TVerbStreams& io)
{
    if (plan.Repeat) {
        writer.Begin(TTable::BenchmarkAggregates);
        for (const TBenchmarkAggregateRecord& a : results.Aggregates)
            writer.Write(a);
    }
    writer.Write(results.Summary);
    io.Out.flush();
    // The text form warns of the runs whose timings may be high; the other
    // forms say it of each run ("shared").
    if (plan.Repeat && !plan.Streamed && results.SharedRuns > 0)
        io.Err << "rect2polar-cli: " << results.SharedRuns << " of " << results.Runs
               << " runs were preempted or shared their processor; their timings may be high\n";
}
} // namespace

int ValidateCommand(const TArguments& args, TWriter& writer, const TVerbStreams& io)
{
    const TTarget target = ParseTarget(args, "validate");
    CheckWritableIfAsked(args, "report");
    TVerbHost host;
    TMainCore core;
    core.SetHost(host);
    core.SettleDelayMs = SettleDelayOption(args);
    PrepareCore(core, args);
    // Verdict lines are appended in report order, so each is printed the
    // moment it is made.
    TProgress progress(io.Err, args, io, "validate", KernelRunCount(target));
    const TStopOnSignals stop = StopOnSignals(io);
    host.KernelRunStart = [&](TPrecision p, int item) {
        ThrowIfStopRequested(stop);
        StopIfOutputLost(io);
        progress.Start(p, item);
    };
    SayKernelFaults(host, progress, io);
    host.ValidationRun = [&](const TValidationRunRecord& run) {
        progress.Clear();
        writer.Write(run);
        io.Out.flush();
        // What a failed run failed on, beside its verdict line (a key of
        // the verdict's object with --json).
        if (!run.Failure.Empty() && OutputFormat(args) == TFormat::Text)
            io.Err << "rect2polar-cli: " << EscapeForMessage(NameField(run.Line) + " " + PrecisionText(run.Precision) +
                                                             " failed: " + run.Failure.Text())
                   << '\n' << std::flush;
    };
    try {
        if (!target.Precision)
            core.ValidateAllButtonClick();
        else
            RunOnList(core, target, &TMainCore::ValidateButtonClick);
    } catch (const EInterrupted&) {
        // The verdicts so far stand; the report holds them.
    }
    progress.Clear();
    bool allPassed = true;
    for (const auto& line : core.Report.Lines())
        allPassed = allPassed && LastField(line) == PassedVerdict;
    SaveIfAsked(core, args);
    if (stop.Requested())
        return InterruptedExit(stop, io, RunsDone(progress.Started(), KernelRunCount(target)),
                               "the report holds the verdicts made");
    return allPassed ? ExitSuccess : ExitFailedVerdict;
}

int BenchmarkCommand(const TArguments& args, TWriter& writer, const TVerbStreams& io)
{
    const TBenchmarkPlan plan = ParseBenchmarkPlan(args, io);
    CheckWritableIfAsked(args, "report");
    TVerbHost host;
    TMainCore core;
    core.SetHost(host);
    PrepareCore(core, args);
    PinIfAsked(args, io);
    TProgress progress(io.Err, args, io, "benchmark", plan.RunCount);
    // A stop ends the runs after the current one; the report so far is
    // printed (and saved) in every form.
    const TStopOnSignals stop = StopOnSignals(io);
    writer.Begin(plan.Repeat ? TTable::RepeatedBenchmark : TTable::Benchmark);
    const TMeasuredBenchmarks measured =
        MeasureBenchmarks(core, host, plan, progress, stop, io, [&](const TBenchmarkRunRecord& run, int repetition) {
            if (!plan.PrintRuns)
                return;
            progress.Clear();
            ReportBenchmarkRun(writer, run, repetition);
            io.Out.flush();
        });
    progress.Clear();
    const TBenchmarkResults results = BenchmarkResultsOf(core, plan, measured);
    ReportBenchmarkResults(writer, results, plan, io);
    SaveIfAsked(core, args);
    if (stop.Requested())
        return InterruptedExit(stop, io, RunsDone(progress.Started(), plan.RunCount), "the report holds the runs made");
    return results.Failed ? ExitFailedVerdict : ExitSuccess;
}

int ReportCommand(const TArguments& args, TWriter& writer, const TVerbStreams& io)
{
    const auto& pos = args.Positionals();
    if (pos.empty())
        throw EUsage("missing value: report needs an action (sort, spread or clean) and a FILE");
    const std::string action = LowerCase(pos[0]);
    if (action != "sort" && action != "spread" && action != "clean")
        throw EUsage("unknown action " + QuoteForMessage(pos[0]) + " (sort, spread or clean)");
    if (pos.size() < 2)
        throw EUsage("missing value: report " + action + " needs a FILE");
    CheckWritableIfAsked(args, "output");
    std::vector<std::string> lines;
    try {
        lines = pos[1] == StandardInputName ? ParseReportText(pos[1], ReadReportFromStandardInput())
                                            : LoadReportFile(pos[1]);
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
    if (const auto output = args.Value("output"))
        SaveReport(core, *output);
    return ExitSuccess;
}

int CheckCommand(const TArguments& args, TWriter& writer, const TVerbStreams& io)
{
    const TTarget target = ParseTarget(args, "check");
    std::chrono::milliseconds timeLimit = DefaultProbeTimeLimit;
    if (const auto ms = args.Value("time-limit-ms")) {
        timeLimit = std::chrono::milliseconds(ParseNonNegative("time-limit-ms", *ms, 1));
    }
    TProgress progress(io.Err, args, io, "check", KernelRunCount(target));
    std::vector<TPrecision> precisions(std::begin(AllPrecisions), std::end(AllPrecisions));
    if (target.Precision)
        precisions = {*target.Precision};
    const TStopOnSignals stop = StopOnSignals(io);
    writer.Begin(TTable::Check);
    bool allHeld = true;
    for (TPrecision p : precisions) {
        for (int item = 0; item < ListSize(p) && !stop.Requested(); ++item) {
            if (target.Item >= 0 && item != target.Item)
                continue;
            StopIfOutputLost(io);
            progress.Start(p, item);
            // A loaded kernel's probes run in its workers; this program judges their facts.
            TCheckRecord record{CheckKernelContract(p, item, timeLimit, KernelSessionsOf(p, item, timeLimit)), {}};
            if (const char* source = CatalogueSource(p, item))
                record.Source = source;
            allHeld = allHeld && record.Result.AllHeld();
            progress.Clear();
            writer.Write(record);
            io.Out.flush();
        }
    }
    if (stop.Requested())
        return InterruptedExit(stop, io, RunsDone(progress.Started(), KernelRunCount(target), "kernels"));
    return allHeld ? ExitSuccess : ExitFailedVerdict;
}

} // namespace r2p
