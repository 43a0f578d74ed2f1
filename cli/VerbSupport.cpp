#include "cli/VerbSupport.h"

#include "kernels/QuoteForMessage.h"
#include "platform/CpuAffinity.h"

namespace r2p {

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
    const TControlChoice choice = ControlChoiceOf(args);
    core.Set8087PrecisionRadioGroup.SetItemIndex(choice.PrecisionItem);
    core.SetRoundModeRadioGroup.SetItemIndex(choice.RoundingItem);
}

TTarget ParseTarget(const TArguments& args, const char* verb)
{
    TTarget t;
    t.Precision = args.Parsed<TPrecision>("precision");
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
std::string RunsDone(int done, int total, const char* what)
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

void SaveIfAsked(const TMainCore& core, const TArguments& args)
{
    if (const auto path = args.Value("report"))
        SaveReport(core, *path);
}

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
    const auto cpu = args.Parsed<int>("cpu");
    if (!cpu)
        return;
    const TPinResult pin = PinCallingThreadToCpu(*cpu);
    if (!pin.Pinned)
        io.Err << "rect2polar-cli: " << pin.Message << "; running unpinned\n";
}

void SayKernelFaults(TVerbHost& host, TProgress& progress, const TVerbStreams& io)
{
    host.KernelFault = [&progress, &io](const std::string& message) {
        progress.Clear();
        io.Err << "rect2polar-cli: " << EscapeForMessage(message) << '\n' << std::flush;
    };
}


} // namespace r2p
