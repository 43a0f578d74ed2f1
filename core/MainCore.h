// The state and commands of the main window, free of any GUI toolkit. The
// Qt window mirrors this state into its widgets and forwards clicks; the
// command-line program drives the same object and prints its report.
#pragma once

#include "bench/Repetitions.h"
#include "bench/TimingEngine.h"
#include "core/CoreHost.h"
#include "core/EditState.h"
#include "core/RadioGroupState.h"
#include "kernels/Catalogue.h"
#include "platform/ThreadPriority.h"
#include "report/ReportLines.h"
#include "report/SpreadAnalysis.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace r2p {

inline constexpr const char* MainFormCaption =
    "Complex Number Rectangular to Polar Format Conversion Benchmark & Validation Tool for Velmora Version 1.3";
inline constexpr const char* RunningCaption = "Running";
inline constexpr int SettleDelay = 250; // milliseconds before each control-word test call
// Tab stops of the report, in points from its left edge.
inline constexpr int ReportTabStopsPoints[] = {100, 150, 175, 210, 245};

// The figures of a record for the repetition statistics of bench/Repetitions.
TRunSample RunSampleOf(const TBenchmarkRunRecord& record);

struct TButtonState {
    std::string Caption;
};

// Adds the full stop the default exception handler puts after a message
// whose last character sorts after '.'.
std::string MessageWithFullStop(const std::string& message);

class TMainCore {
    // The lists the selection groups show: the program's catalogue, or one
    // of the core's own with the built-in kernels. Declared first: the
    // groups are made from it.
    std::unique_ptr<TCatalogue> ownCatalogue_;
    TCatalogue* catalogue_;

public:
    // A core over the built-in kernels only.
    TMainCore();
    // A core over the program's catalogue, which must outlive it.
    explicit TMainCore(TCatalogue& catalogue);
    TCatalogue& Catalogue() const { return *catalogue_; }

private:
    TMainCore(std::unique_ptr<TCatalogue> own, TCatalogue* given);

public:
    TMainCore(const TMainCore&) = delete;
    TMainCore& operator=(const TMainCore&) = delete;

    // Selection groups.
    TRadioGroupState ExtendedFunctionSelectionRadioGroup;
    TRadioGroupState DoubleFunctionSelectionRadioGroup;
    TRadioGroupState SingleFunctionSelectionRadioGroup;
    TRadioGroupState Set8087PrecisionRadioGroup;
    TRadioGroupState SetRoundModeRadioGroup;

    // The nine single-line edits, in the window's component order.
    TEditState ValidationEdit, RuntimeEdit, Bench1Edit, Bench2Edit, MaxSpreadBenchPercentageEdit, FunctionNameEdit,
        AlignFunctionName1Edit, AlignFunctionName2Edit, AlignMaxSpreadBenchPercentageEdit;
    std::vector<std::pair<const char*, TEditState*>> Edits();

    // Buttons whose captions commands change.
    TButtonState ValidateExtendedButton{"Validate Extended"}, ValidateDoubleButton{"Validate Double"},
        ValidateSingleButton{"Validate Single"}, BenchmarkExtendedButton{"Benchmark Extended"},
        BenchmarkDoubleButton{"Benchmark Double"}, BenchmarkSingleButton{"Benchmark Single"},
        ValidateAllButton{"Validate All"}, BenchmarkAllButton{"Benchmark All"}, BenchTestButton{"Bench Test"};

    TReportLines Report;

    // The surroundings: the window, the command-line program or a test.
    // Until one is set the core runs on a default TCoreHost. The host
    // must outlive the core or be replaced before it goes.
    void SetHost(TCoreHost& host) { host_ = &host; }
    TCoreHost& Host() const { return *host_; }
    // Names of the click handlers that ran, in order (for tests and tracing).
    std::vector<std::string> HandlerLog;

    // Creation, "Clear", close.
    void FormCreate();
    void ClearEdits();
    void ClearButtonClick();
    void FormClose();

    // Selection handlers.
    void ExtendedFunctionSelectionRadioGroupClick();
    void DoubleFunctionSelectionRadioGroupClick();
    void SingleFunctionSelectionRadioGroupClick();
    void Set8087PrecisionRadioGroupClick();
    void SetRoundModeRadioGroupClick();

    // Report ordering, analyses and cleaning.
    void SortReportByPrecision();
    void SortReportByRuntime();
    void ComputeMaxSpread();
    // What the maximum-spread fields show (ShowMaxSpread keeps it): the pair
    // of the last ComputeMaxSpread as far as it got, still the earlier one
    // where the report had fewer than two lines, nothing after Clear. Its
    // Class is what the field's colour says. The alignment analysis empties
    // the shared Bench1 and Bench2 fields again, so the pair is kept here too.
    TSpreadResult MaxSpreadFound;
    void ComputeAlignmentSpread();
    void RemoveDuplicateResults();
    void CleanResultsButtonClick();
    void MaxSpreadBenchPercentageEditClick();
    // One level of undo for "Clear" and "Clean Results": the report with its
    // lines' notes and every field either command changes come back as they
    // were before it. Any later change of the report drops it.
    bool CanUndoClear() const;
    // Does nothing when there is nothing to undo.
    void UndoClear();
    void SaveReport(const std::string& path) const;

    // Validation commands.
    void ValidateExtendedButtonClick();
    void ValidateDoubleButtonClick();
    void ValidateSingleButtonClick();

    // The button command of a precision ("Validate Double", ...).
    void ValidateButtonClick(TPrecision precision);

    // Benchmark commands and drivers.
    void BenchmarkExtendedButtonClick();
    void BenchmarkDoubleButtonClick();
    void BenchmarkSingleButtonClick();
    void BenchmarkExtended();
    void BenchmarkDouble();
    void BenchmarkSingle();
    void BenchmarkButtonClick(TPrecision precision);

    // Batch commands.
    void ValidateAllButtonClick();
    void BenchmarkAllButtonClick();
    // The raise of "Benchmark All": refused for an ordinary user, the runs go
    // on at the current priority and the host is told; any other failure raises.
    void RaiseBenchmarkAllPriority();
    void BenchTestButtonClick();

    // Kernel libraries at run time, through the loader of the start: loads
    // one more library; loads every loaded library again from its file.
    // Both raise EKernelLibraryError with the loader's message; a file that
    // its check refuses on reloading leaves every list as it was. The groups
    // then list the kernels, each keeping its selected kernel by name (else
    // item 0), which is bound again.
    void LoadKernelLibrary(const std::string& path);
    void ReloadKernelLibraries();
    // The files of the loaded kernel libraries, in the order they were loaded.
    std::vector<std::string> KernelLibraryPaths() const;

    // Stop, from any thread: the running command ends after its current
    // kernel's run. A run that the stop cut short (a loaded kernel's worker
    // ended at once) leaves no line, and the lamp gets back the colour it
    // had before it. The request holds until the next command starts.
    void RequestStop() { stopRequested_ = true; }
    bool StopRequested() const { return stopRequested_; }
    void ClearStop() { stopRequested_ = false; }

    TRadioGroupState& SelectionGroup(TPrecision precision);
    void DoRepaint() const { host_->Repaint(); }

    // The SettleDelay pause of the control-word tests, in milliseconds.
    int SettleDelayMs = SettleDelay;

private:
    // What "Clear" or "Clean Results" changed, as it was before, and the
    // report's version right after the command.
    struct TClearUndo {
        std::vector<std::string> Lines, Notes;
        std::vector<TEditState> Fields;
        TSpreadResult MaxSpreadFound;
        uint64_t ReportVersion = 0;
    };
    std::optional<TClearUndo> clearUndo_;
    std::atomic<bool> stopRequested_{false};
    // The fields that "Clear" and "Clean Results" change.
    std::vector<TEditState*> ClearedFields();
    TClearUndo UndoPoint();
    void KeepUndo(TClearUndo undo);
    TCoreHost defaultHost_;
    TCoreHost* host_ = &defaultHost_;
    // The result fields of each analysis show its record: the pair kept, or
    // nothing when none was.
    void ShowMaxSpread(const TSpreadResult& spread);
    void ShowAlignmentSpread(const TSpreadResult& spread);
    using TSpreadAnalysis = std::function<TSpreadResult(TReportLines&, const TSpreadObserver&)>;
    TSpreadResult RunSpreadAnalysis(TSpreadAnalysis analysis, void (TMainCore::*show)(const TSpreadResult&));
    void Log(const char* handler) { HandlerLog.emplace_back(handler); }
    // The window's parts of one precision: its selection group, its two
    // buttons with their captions at rest, and their click handlers.
    struct TPrecisionControls {
        TPrecision Precision;
        TRadioGroupState TMainCore::*Selection;
        TButtonState TMainCore::*ValidateButton;
        const char* ValidateCaption;
        void (TMainCore::*ValidateClick)();
        TButtonState TMainCore::*BenchmarkButton;
        const char* BenchmarkCaption;
        void (TMainCore::*BenchmarkClick)();
    };
    static const TPrecisionControls& ControlsOf(TPrecision precision);
    void Validate(TPrecision precision);
    // A benchmark driver run: measure every timing, build the line,
    // then AddBenchmarkLine and ReportBenchmarkRun; a failure anywhere
    // becomes ReportBenchmarkFailure (observed only when no line was in yet).
    void Benchmark(TPrecision precision);
    void AddBenchmarkLine(const TBenchmarkRunRecord& run);
    void ReportBenchmarkRun(const TBenchmarkRunRecord& run);
    void ReportBenchmarkFailure(const TBenchmarkRunRecord& failure, bool observe);
    void BenchmarkButton(TPrecision precision);
    void SelectionClick(TPrecision precision);
    void RefreshSelectionGroups();
    // Selects each kernel of the order in its list, runs the precision's
    // command, repaints; false when a stop ended it before the last.
    bool RunInOrder(const std::vector<TKernelRef>& order, void (TMainCore::*command)(TPrecision));
};

} // namespace r2p
