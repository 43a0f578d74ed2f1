#include "cli/VerbSupport.h"

#include "kernels/QuoteForMessage.h"
#include "platform/CpuAffinity.h"
#include "report/ReportFile.h"

#include <chrono>
#include <thread>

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

TControlLists::TControlLists(const TControlChoice& control)
{
    Precision.OnClick = [this] { ApplyPrecisionControlItem(Precision.ItemIndex()); };
    Rounding.OnClick = [this] { ApplyRoundingControlItem(Rounding.ItemIndex()); };
    Precision.SetItemIndex(control.PrecisionItem);
    Rounding.SetItemIndex(control.RoundingItem);
}

TControlWordTestHost TControlLists::TestHost(int settleMs)
{
    return {SelectionListOf(Precision), SelectionListOf(Rounding), [] {}, [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); },
            settleMs};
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

void ResolveKernel(const TCatalogue& kernels, TTarget& target)
{
    if (target.Kernel)
        target.Item = ParseKernelItem(kernels, *target.Precision, *target.Kernel);
}

TShown ShownOf(const TArguments& args) { return {OutputFormat(args), args.Has("progress")}; }

int ListSize(const TCatalogue& kernels, TPrecision precision) { return kernels.Size(precision); }

std::string RunsDone(int done, int total, const char* what)
{
    return std::to_string(done) + " of " + std::to_string(total) + " " + what;
}

int KernelRunCount(const TCatalogue& kernels, const TTarget& t)
{
    if (t.Item >= 0)
        return 1;
    if (t.Precision)
        return ListSize(kernels, *t.Precision);
    int all = 0;
    for (TPrecision p : AllPrecisions)
        all += ListSize(kernels, p);
    return all;
}

std::string MessageOf(const EReportFileError& e)
{
    if (e.Line() > 0)
        return FileNameForMessage(e.Path()) + " line " + std::to_string(e.Line()) + " is not a report line: " + e.Reason();
    return "cannot " + e.Action() + " " + FileNameForMessage(e.Path()) + ": " + e.Reason();
}

void SaveReport(const TReportLines& report, const std::string& path)
{
    try {
        SaveReportFile(path, report.Lines());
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

void SaveIfAsked(const TReportLines& report, const std::optional<std::string>& path)
{
    if (path)
        SaveReport(report, *path);
}

std::vector<TKernelRef> KernelsOf(const TCatalogue& kernels, const TTarget& t)
{
    std::vector<TKernelRef> chosen;
    for (TPrecision p : AllPrecisions) {
        if (t.Precision && *t.Precision != p)
            continue;
        for (int k = 0; k < ListSize(kernels, p); ++k)
            if (t.Item < 0 || k == t.Item)
                chosen.push_back({p, k});
    }
    return chosen;
}

void PinIfAsked(std::optional<int> cpu, const TVerbStreams& io)
{
    if (!cpu)
        return;
    const TPinResult pin = PinCallingThreadToCpu(*cpu);
    if (!pin.Pinned)
        io.Err << "rect2polar-cli: " << pin.Message << "; running unpinned\n";
}

void SayKernelFault(const std::string& message, TProgress& progress, const TVerbStreams& io)
{
    progress.Clear();
    io.Err << "rect2polar-cli: " << EscapeForMessage(message) << '\n' << std::flush;
}


} // namespace r2p
