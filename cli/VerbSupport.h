// What the verbs that run kernels share: the target of --kernel/--all, the
// core prepared as the window has it, the progress line, the core's host
// with the verb's observers, and the report file's messages.
#pragma once

#include "cli/Commands.h"
#include "core/KernelCommands.h"
#include "core/MainCore.h"
#include "report/ReportFile.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace r2p {

// The word for the class of the spread the core shows.
const char* SpreadClassWord(TSpreadClass spreadClass);

// The two control-word lists as the window has them after creation, with
// the user's precision and rounding chosen through them (so through their
// handlers, which set this thread's control word). The control-word test
// steps them as it steps the window's.
struct TControlLists {
    explicit TControlLists(const TControlChoice& control);
    TControlLists(const TControlLists&) = delete;
    TControlLists& operator=(const TControlLists&) = delete;
    // The test's view of the lists: nothing to repaint, the pause a sleep.
    TControlWordTestHost TestHost(int settleMs);

    TRadioGroupState Precision = PrecisionControlList();
    TRadioGroupState Rounding = RoundingControlList();
};

// What the commands run on: one kernel, a whole list, or every list.
struct TTarget {
    std::optional<TPrecision> Precision;
    std::optional<std::string> Kernel; // --kernel NAME
    int Item = -1;                     // -1: every item; else the item of Kernel, once resolved
};

// The target of --precision, --kernel and --all (or --bench-test), refused
// when it is not one; the kernel's name is looked up by ResolveKernel, once
// the libraries of the command line are loaded.
TTarget TargetOf(const TArguments& args, const char* verb);
void ResolveKernel(const TCatalogue& kernels, TTarget& target);

// How a verb shows what it does besides its records: the output's form and
// whether --progress was asked.
struct TShown {
    TFormat Format = TFormat::Text;
    bool Progress = false;
};
TShown ShownOf(const TArguments& args);

int ListSize(const TCatalogue& kernels, TPrecision precision);

// "2 of 5 runs": how far the runs got when a signal stopped them.
std::string RunsDone(int done, int total, const char* what = "runs");

// How many kernel runs the target makes.
int KernelRunCount(const TCatalogue& kernels, const TTarget& t);

// The kernels of a target in catalogue order.
std::vector<TKernelRef> KernelsOf(const TCatalogue& kernels, const TTarget& t);

// A report file's failure in the command line's words: "cannot create
// 'x/r.txt': No such file or directory", "'r.txt' line 2 is not a report
// line: ...".
std::string MessageOf(const EReportFileError& e);

void SaveReport(const TReportLines& report, const std::string& path);

// --report FILE or --output FILE that could not be written is refused
// before anything runs, so that no measurement is made only to be lost.
void CheckWritableIfAsked(const std::optional<std::string>& path);

void SaveIfAsked(const TReportLines& report, const std::optional<std::string>& path);

// The progress line on a terminal's standard error: which kernel of how
// many runs now. Cleared before a result line is printed and at the end.
// With --progress it is shown also where standard error is no terminal (a CI
// log), as one plain line per kernel, and also with --json (or another
// form that is not text).
class TProgress {
public:
    TProgress(std::ostream& err, const TShown& shown, const TVerbStreams& io, const char* verb, int total,
              const TCatalogue& kernels)
        : kernels_(kernels), err_(err), enabled_(shown.Progress || (io.ErrIsTerminal && shown.Format == TFormat::Text)),
          plain_(!io.ErrIsTerminal), verb_(verb), total_(total)
    {
    }
    ~TProgress() { Clear(); }
    void Start(TPrecision precision, int item)
    {
        ++started_;
        if (!enabled_)
            return;
        const auto names = kernels_.Names(precision);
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
    const TCatalogue& kernels_;
    std::ostream& err_;
    bool enabled_;
    bool plain_;
    const char* verb_;
    int total_;
    int started_ = 0;
    bool shown_ = false;
};

// --cpu N: the measuring thread (this one) stays on processor N. A refusal
// is said once and the runs go on unpinned.
void PinIfAsked(std::optional<int> cpu, const TVerbStreams& io);

// A loaded kernel's fault, on one line of standard error; the run goes on.
void SayKernelFault(const std::string& message, TProgress& progress, const TVerbStreams& io);

} // namespace r2p
