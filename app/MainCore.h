// The state and commands of the main window, free of any GUI toolkit. The
// Qt window mirrors this state into its widgets and forwards clicks; the
// command-line program drives the same object and prints its report.
#pragma once

#include "app/EditState.h"
#include "app/RadioGroupState.h"
#include "bench/Repetitions.h"
#include "bench/TimingEngine.h"
#include "kernels/Catalogue.h"
#include "platform/ThreadPriority.h"
#include "report/ReportLines.h"
#include "report/SpreadAnalysis.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

inline constexpr const char* MainFormCaption =
    "Complex Number Rectangular to Polar Format Conversion Benchmark & Validation Tool for Velmora Version 1.3";
inline constexpr const char* RunningCaption = "Running";
inline constexpr int SettleDelay = 250; // milliseconds before each control-word test call
// Tab stops of the report, in points from its left edge.
inline constexpr int ReportTabStopsPoints[] = {100, 150, 175, 210, 245};

// One run of a benchmark driver, as it happened.
struct TBenchmarkRunRecord {
    TPrecision Precision;
    int Item;
    std::string Line;
    bool Failed;
    double Bench1NanosecondsPerPoint;
    double Bench2NanosecondsPerPoint;
    // Scores and what the system saw of the runs (TBenchMeasurement): a run
    // is Shared when any of its Bench1 or Bench2 runs was preempted or got
    // less than SharedCpuShare of its wall time.
    uint32_t Bench1Score = 0, Bench2Score = 0;
    int64_t Bench1InvoluntarySwitches = 0, Bench2InvoluntarySwitches = 0;
    double Bench1CpuShare = 0, Bench2CpuShare = 0;
    bool Shared = false;
};
// The figures of a record for the repetition statistics of bench/Repetitions.
TRunSample RunSampleOf(const TBenchmarkRunRecord& record);

// One run of a validation command: the verdict line it appended.
struct TValidationRunRecord {
    TPrecision Precision;
    int Item;
    std::string Line;
    bool Passed;
};

struct TButtonState {
    std::string Caption;
};

// Adds the full stop the default exception handler puts after a message
// whose last character sorts after '.'.
std::string MessageWithFullStop(const std::string& message);

class TMainFormCore {
public:
    TMainFormCore();
    TMainFormCore(const TMainFormCore&) = delete;
    TMainFormCore& operator=(const TMainFormCore&) = delete;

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

    // Seams to the outside: the window's immediate repaint, the blocking
    // pause of the control-word tests, the clipboard. Each may be empty.
    std::function<void()> Repaint;
    std::function<void(int milliseconds)> Pause;
    std::function<void(const std::string&)> CopyToClipboard;
    // Called by FormCreate once the report and the edits are emptied: the
    // view sets the report's five tab stops.
    std::function<void()> SetReportTabStops;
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
    void ComputeAlignmentSpread();
    void RemoveDuplicateResults();
    void CleanResultsButtonClick();
    void MaxSpreadBenchPercentageEditClick();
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
    void BenchTestButtonClick();

    TRadioGroupState& SelectionGroup(TPrecision precision);
    void DoRepaint() const
    {
        if (Repaint)
            Repaint();
    }

    // Seams of the benchmark drivers and the batch commands: the Bench1 and
    // Bench2 routines of a precision, the priority raise of "Benchmark All",
    // and observers of each driver run and of a refused priority raise.
    std::function<TBenchMeasurement(TPrecision)> Bench1;
    std::function<TBenchMeasurement(TPrecision)> Bench2;
    std::function<TPriorityRaise()> RaisePriority;
    std::function<void(const TBenchmarkRunRecord&)> OnBenchmarkRun;
    // Observers of the validation commands: a kernel's run begins (also
    // before each benchmark driver run), its verdict line was appended.
    std::function<void(TPrecision, int item)> OnKernelRunStart;
    std::function<void(const TValidationRunRecord&)> OnValidationRun;
    std::function<void()> OnPriorityRefused;
    // The SettleDelay pause of the control-word tests, in milliseconds.
    int SettleDelayMs = SettleDelay;

private:
    // The result fields of each analysis show its record: the pair kept, or
    // nothing when none was.
    void ShowMaxSpread(const TSpreadResult& spread);
    void ShowAlignmentSpread(const TSpreadResult& spread);
    using TSpreadAnalysis = TSpreadResult (*)(const TReportLines&, const TSpreadObserver&);
    void RunSpreadAnalysis(TSpreadAnalysis analysis, void (TMainFormCore::*show)(const TSpreadResult&));
    void Log(const char* handler) { HandlerLog.emplace_back(handler); }
    // The window's parts of one precision: its selection group, its two
    // buttons with their captions at rest, and their click handlers.
    struct TPrecisionControls {
        TPrecision Precision;
        TRadioGroupState TMainFormCore::*Selection;
        TButtonState TMainFormCore::*ValidateButton;
        const char* ValidateCaption;
        void (TMainFormCore::*ValidateClick)();
        TButtonState TMainFormCore::*BenchmarkButton;
        const char* BenchmarkCaption;
        void (TMainFormCore::*BenchmarkClick)();
    };
    static const TPrecisionControls& ControlsOf(TPrecision precision);
    void Validate(TPrecision precision);
    void Benchmark(TPrecision precision);
    void BenchmarkButton(TPrecision precision);
    void SelectionClick(TPrecision precision);
    // Selects every item of a group in turn, runs the command, repaints.
    void ForEachItem(TRadioGroupState& group, void (TMainFormCore::*command)());
};
