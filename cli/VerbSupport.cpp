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

void PrepareCore(TMainCore& core, const TControlChoice& control)
{
    core.FormCreate();
    core.Set8087PrecisionRadioGroup.SetItemIndex(control.PrecisionItem);
    core.SetRoundModeRadioGroup.SetItemIndex(control.RoundingItem);
}

TTarget TargetOf(const TArguments& args, const char* verb)
{
    TTarget t;
    t.Precision = args.Parsed<TPrecision>("precision");
    t.Kernel = args.Value("kernel");
    if (t.Kernel && args.Has("all"))
        throw EUsage("give either --kernel NAME or --all, not both");
    if (t.Kernel) {
        if (!t.Precision)
            throw EUsage("missing value: --kernel needs --precision extended|double|single");
    } else if (!args.Has("all") && !args.Has("bench-test")) {
        throw EUsage(std::string("missing value: ") + verb + " needs --kernel NAME with --precision, or --all");
    }
    return t;
}

void ResolveKernel(TTarget& target)
{
    if (target.Kernel)
        target.Item = ParseKernelItem(*target.Precision, *target.Kernel);
}

TShown ShownOf(const TArguments& args) { return {OutputFormat(args), args.Has("progress")}; }

int ListSize(TPrecision precision) { return static_cast<int>(CatalogueNames(precision).size()); }

std::string RunsDone(int done, int total, const char* what)
{
    return std::to_string(done) + " of " + std::to_string(total) + " " + what;
}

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

void CheckWritableIfAsked(const std::optional<std::string>& path)
{
    if (!path)
        return;
    try {
        CheckReportFileWritable(*path);
    } catch (const EReportFileError& e) {
        throw EReportNotWritten(MessageOf(e));
    }
}

void SaveIfAsked(const TMainCore& core, const std::optional<std::string>& path)
{
    if (path)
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

void PinIfAsked(std::optional<int> cpu, const TVerbStreams& io)
{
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
