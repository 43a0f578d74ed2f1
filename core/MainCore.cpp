/*
 * Keeps the selection groups, result fields and report of the main window in step with the kernel
 * catalogue. Choosing an item in a kernel group binds that precision's slot, and loading or
 * reloading libraries refills the groups and binds again. The report analyses hand their spreads
 * to a show method, which writes them into the fields. "Clear" and "Clean Results" copy the report
 * and fields before they start and stamp the copy with the report's version when they end, so undo
 * holds only while that version stands. FormCreate comes before the first kernel run, since it
 * reads the processor's features and makes the benchmark data sets.
 */
#include "core/MainCore.h"

#include "core/KernelCommands.h"
#include "bench/BenchDataSets.h"
#include "isolation/KernelWorker.h"
#include "platform/CpuFeatures.h"
#include "report/DuplicateCleaning.h"
#include "report/ReportFile.h"
#include "report/ReportOrdering.h"

#include <algorithm>
#include <iterator>

namespace r2p {

namespace {
// Copies the names, so a group's items stay readable while the catalogue's lists are changed,
// until LoadItems replaces them.
std::vector<std::string> ItemsOf(const TCatalogue& catalogue, TPrecision precision)
{
    const auto names = catalogue.Names(precision);
    return std::vector<std::string>(names.begin(), names.end());
}

TColor SpreadColour(TSpreadClass spreadClass)
{
    switch (spreadClass) {
    case TSpreadClass::None: break;
    case TSpreadClass::Green: return TColor::Green;
    case TSpreadClass::Yellow: return TColor::Yellow;
    case TSpreadClass::Red: return TColor::Red;
    }
    // Reached by None, so a field without a rated spread has the plain InfoBk background.
    return TColor::InfoBk;
}
} // namespace

std::string MessageWithFullStop(const std::string& message)
{
    // The test is on byte order: "Done" gains a stop, "Done." and "Done!" stay, and "Done?"
    // becomes "Done?." because '?' sorts after '.'. The cast makes bytes from 0x80 up count as
    // greater where char is signed.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > '.')
        return message + ".";
    return message;
}

TMainCore::TMainCore() : TMainCore(std::make_unique<TCatalogue>(), nullptr) {}

TMainCore::TMainCore(TCatalogue& catalogue) : TMainCore(nullptr, &catalogue) {}

// One of the two arguments is null: given wins, else the owned catalogue is used. The pointer is
// read from ownCatalogue_, as own has already been moved from by then.
TMainCore::TMainCore(std::unique_ptr<TCatalogue> own, TCatalogue* given)
    : ownCatalogue_(std::move(own)), catalogue_(given ? given : ownCatalogue_.get()),
      ExtendedFunctionSelectionRadioGroup("Extended Function Selection", ItemsOf(*catalogue_, TPrecision::Extended), 0),
      DoubleFunctionSelectionRadioGroup("Double Function Selection", ItemsOf(*catalogue_, TPrecision::Double), 0),
      SingleFunctionSelectionRadioGroup("Single Function Selection", ItemsOf(*catalogue_, TPrecision::Single), 0),
      Set8087PrecisionRadioGroup(PrecisionControlList()), SetRoundModeRadioGroup(RoundingControlList())
{
    // The stored layout: each edit shows its own name, the report one line
    // with its own name; creation clears them.
    for (auto& [name, edit] : Edits())
        edit->Text = name;
    Report.Add("ReportRichEdit");

    // The handlers are attached after the groups have their stored index, so construction binds no
    // kernel; FormCreate does that. They capture this, which stays valid because the core can't be
    // copied.
    ExtendedFunctionSelectionRadioGroup.OnClick = [this] { ExtendedFunctionSelectionRadioGroupClick(); };
    DoubleFunctionSelectionRadioGroup.OnClick = [this] { DoubleFunctionSelectionRadioGroupClick(); };
    SingleFunctionSelectionRadioGroup.OnClick = [this] { SingleFunctionSelectionRadioGroupClick(); };
    Set8087PrecisionRadioGroup.OnClick = [this] { Set8087PrecisionRadioGroupClick(); };
    SetRoundModeRadioGroup.OnClick = [this] { SetRoundModeRadioGroupClick(); };

}

std::vector<std::pair<const char*, TEditState*>> TMainCore::Edits()
{
    return {{"ValidationEdit", &ValidationEdit},
            {"RuntimeEdit", &RuntimeEdit},
            {"Bench1Edit", &Bench1Edit},
            {"Bench2Edit", &Bench2Edit},
            {"MaxSpreadBenchPercentageEdit", &MaxSpreadBenchPercentageEdit},
            {"FunctionNameEdit", &FunctionNameEdit},
            {"AlignFunctionName1Edit", &AlignFunctionName1Edit},
            {"AlignFunctionName2Edit", &AlignFunctionName2Edit},
            {"AlignMaxSpreadBenchPercentageEdit", &AlignMaxSpreadBenchPercentageEdit}};
}

const TMainCore::TPrecisionControls& TMainCore::ControlsOf(TPrecision precision)
{
    using T = TMainCore;
    static constexpr TPrecisionControls controls[] = {
        {TPrecision::Extended, &T::ExtendedFunctionSelectionRadioGroup, &T::ValidateExtendedButton, "Validate Extended",
         &T::ValidateExtendedButtonClick, &T::BenchmarkExtendedButton, "Benchmark Extended",
         &T::BenchmarkExtendedButtonClick},
        {TPrecision::Double, &T::DoubleFunctionSelectionRadioGroup, &T::ValidateDoubleButton, "Validate Double",
         &T::ValidateDoubleButtonClick, &T::BenchmarkDoubleButton, "Benchmark Double", &T::BenchmarkDoubleButtonClick},
        {TPrecision::Single, &T::SingleFunctionSelectionRadioGroup, &T::ValidateSingleButton, "Validate Single",
         &T::ValidateSingleButtonClick, &T::BenchmarkSingleButton, "Benchmark Single", &T::BenchmarkSingleButtonClick},
    };
    for (const TPrecisionControls& c : controls)
        if (c.Precision == precision)
            return c;
    // A precision without a row gets the last one, Single, so the reference returned is valid in
    // every case.
    return controls[std::size(controls) - 1];
}

TRadioGroupState& TMainCore::SelectionGroup(TPrecision precision) { return this->*ControlsOf(precision).Selection; }

void TMainCore::FormCreate()
{
    Log("FormCreate");
    DetectCPUFeatures();
    Report.Clear();
    ClearEdits();
    host_->SetReportTabStops();
    // The handlers are called directly because item 0 is already selected: SetItemIndex(0) would
    // see no change and run nothing, leaving the slots unbound.
    ExtendedFunctionSelectionRadioGroupClick();
    DoubleFunctionSelectionRadioGroupClick();
    SingleFunctionSelectionRadioGroupClick();
    CreateBenchDataSets();
}

void TMainCore::ClearEdits()
{
    for (auto& [name, edit] : Edits())
        edit->Text.clear();
}

void TMainCore::ClearButtonClick()
{
    Log("ClearButtonClick");
    // Taken before the first change, while KeepUndo comes after the last; the other way round the
    // stamp would be out of date at once.
    TClearUndo undo = UndoPoint();
    Report.Clear();
    ShowMaxSpread({}); // the maximum-spread fields emptied, the colour back to InfoBk
    KeepUndo(std::move(undo));
}

// The union of what the two commands change: "Clear" leaves the alignment fields alone, "Clean
// Results" writes them. UndoPoint and UndoClear pair fields by position in this list, so both must
// go through it.
std::vector<TEditState*> TMainCore::ClearedFields()
{
    return {&Bench1Edit, &Bench2Edit, &MaxSpreadBenchPercentageEdit, &FunctionNameEdit,
            &AlignMaxSpreadBenchPercentageEdit, &AlignFunctionName1Edit, &AlignFunctionName2Edit};
}

// Copies whole edit states, so the colour of the spread field comes back along with its text.
// ReportVersion stays 0 until KeepUndo sets it.
TMainCore::TClearUndo TMainCore::UndoPoint()
{
    TClearUndo undo{Report.Lines(), Report.Notes(), {}, MaxSpreadFound};
    for (const TEditState* field : ClearedFields())
        undo.Fields.push_back(*field);
    return undo;
}

void TMainCore::KeepUndo(TClearUndo undo)
{
    undo.ReportVersion = Report.Version();
    clearUndo_ = std::move(undo);
}

bool TMainCore::CanUndoClear() const { return clearUndo_ && clearUndo_->ReportVersion == Report.Version(); }

void TMainCore::UndoClear()
{
    if (!CanUndoClear())
        return;
    // Moved out and dropped before anything is restored, so a second call finds nothing to undo.
    TClearUndo undo = std::move(*clearUndo_);
    clearUndo_.reset();
    Report.Assign(std::move(undo.Lines), std::move(undo.Notes));
    const std::vector<TEditState*> fields = ClearedFields();
    for (std::size_t i = 0; i < fields.size(); ++i)
        *fields[i] = undo.Fields[i];
    MaxSpreadFound = undo.MaxSpreadFound;
}

// Items from BuiltInCount upwards are the added ones. A library is listed once, where it is first
// met: with a and b among the Extended kernels and a again among the Double ones, the result is a,
// b. Items without a source are skipped.
std::vector<std::string> TMainCore::KernelLibraryPaths() const
{
    std::vector<std::string> paths;
    for (const TPrecision precision : AllPrecisions)
        for (int i = static_cast<int>(catalogue_->BuiltInCount(precision)); i < catalogue_->Size(precision); ++i)
            if (const char* source = catalogue_->Source(precision, i);
                source && std::find(paths.begin(), paths.end(), source) == paths.end())
                paths.emplace_back(source);
    return paths;
}

// If the loader raises, the exception leaves before the refresh and the groups keep their items
// and selection.
void TMainCore::LoadKernelLibrary(const std::string& path)
{
    LoadKernelLibrariesIsolated(*catalogue_, {path});
    RefreshSelectionGroups();
}

void TMainCore::ReloadKernelLibraries()
{
    // Each file is read once and checked first, so that one that is refused
    // now leaves the lists as they were, and what joins the lists is what
    // was checked, whatever happens to the files meanwhile.
    std::vector<TCheckedLibrary> libraries;
    // The paths are read from the catalogue's added kernels, so they have to be collected before
    // RemoveAdded.
    for (const std::string& path : KernelLibraryPaths())
        libraries.push_back(CheckKernelLibrary(path));
    // From here the groups still list the old items, which may no longer match the catalogue; both
    // ways out therefore run RefreshSelectionGroups.
    catalogue_->RemoveAdded();
    try {
        for (const TCheckedLibrary& library : libraries)
            AddCheckedLibrary(*catalogue_, library);
    } catch (...) {
        // Two libraries that now name the same kernel: the lists keep what
        // was loaded before the refusal.
        RefreshSelectionGroups();
        throw;
    }
    RefreshSelectionGroups();
}

void TMainCore::RefreshSelectionGroups()
{
    for (const TPrecision precision : AllPrecisions) {
        TRadioGroupState& group = SelectionGroup(precision);
        // Looks up the old selection by name, because its index may have moved: a kernel selected
        // as item 7 may now be item 5. This must precede LoadItems, which replaces the items that
        // Text reads. A negative index, for a name no longer listed, becomes 0.
        const int kept = catalogue_->Index(precision, group.Text());
        group.LoadItems(ItemsOf(*catalogue_, precision), std::max(kept, 0));
        // LoadItems runs no handler, so the slot is bound here, even where the index is unchanged,
        // since the kernel behind it may be a new one. Going past the click handlers also keeps
        // HandlerLog to real clicks.
        SelectionClick(precision);
    }
}

void TMainCore::FormClose()
{
    Log("FormClose");
    RestoreBenchStorage();
}

void TMainCore::SelectionClick(TPrecision precision) { catalogue_->Bind(precision, SelectionGroup(precision).ItemIndex()); }

void TMainCore::ExtendedFunctionSelectionRadioGroupClick()
{
    Log("ExtendedFunctionSelectionRadioGroupClick");
    SelectionClick(TPrecision::Extended);
}

void TMainCore::DoubleFunctionSelectionRadioGroupClick()
{
    Log("DoubleFunctionSelectionRadioGroupClick");
    SelectionClick(TPrecision::Double);
}

void TMainCore::SingleFunctionSelectionRadioGroupClick()
{
    Log("SingleFunctionSelectionRadioGroupClick");
    SelectionClick(TPrecision::Single);
}

void TMainCore::Set8087PrecisionRadioGroupClick()
{
    Log("Set8087PrecisionRadioGroupClick");
    ApplyPrecisionControlItem(Set8087PrecisionRadioGroup.ItemIndex());
}

void TMainCore::SetRoundModeRadioGroupClick()
{
    Log("SetRoundModeRadioGroupClick");
    ApplyRoundingControlItem(SetRoundModeRadioGroup.ItemIndex());
}

// Called for each new maximum and again for the final state, so it overwrites every field it owns.
// An empty record clears the texts and resets the colour.
void TMainCore::ShowMaxSpread(const TSpreadResult& spread)
{
    Bench1Edit.Text = spread.Value1;
    Bench2Edit.Text = spread.Value2;
    MaxSpreadBenchPercentageEdit.Text = spread.PercentText;
    FunctionNameEdit.Text = spread.Key;
    MaxSpreadBenchPercentageEdit.Color = SpreadColour(spread.Class);
    MaxSpreadFound = spread;
}

// Shares Bench1Edit and Bench2Edit with ShowMaxSpread, so whichever runs last decides what they
// show. It sets no colour and leaves MaxSpreadFound alone.
void TMainCore::ShowAlignmentSpread(const TSpreadResult& spread)
{
    Bench1Edit.Text = spread.Value1;
    Bench2Edit.Text = spread.Value2;
    AlignMaxSpreadBenchPercentageEdit.Text = spread.PercentText;
    AlignFunctionName1Edit.Text = spread.Name1;
    AlignFunctionName2Edit.Text = spread.Name2;
}

// The r2p:: is needed: inside the class the plain name finds this member, which hides the free
// function.
void TMainCore::SortReportByPrecision() { r2p::SortReportByPrecision(Report); }
void TMainCore::SortReportByRuntime() { r2p::SortReportByRuntime(Report); }

// Each new maximum is shown and painted at once, as the analysis goes; the
// record returned is the final state (nothing found: the fields emptied).
// With fewer than two lines the fields keep what they showed.
TSpreadResult TMainCore::RunSpreadAnalysis(TSpreadAnalysis analysis, void (TMainCore::*show)(const TSpreadResult&))
{
    const TSpreadResult spread = analysis(Report, [this, show](const TSpreadResult& kept) {
        (this->*show)(kept);
        DoRepaint();
    });
    if (spread.Ran)
        (this->*show)(spread);
    return spread;
}

void TMainCore::ComputeMaxSpread() { RunSpreadAnalysis(r2p::ComputeMaxSpread, &TMainCore::ShowMaxSpread); }
void TMainCore::ComputeAlignmentSpread() { RunSpreadAnalysis(r2p::ComputeAlignmentSpread, &TMainCore::ShowAlignmentSpread); }

void TMainCore::RemoveDuplicateResults() { r2p::RemoveDuplicateResults(Report); }

void TMainCore::CleanResultsButtonClick()
{
    Log("CleanResultsButtonClick");
    TClearUndo undo = UndoPoint();
    // Duplicates go first, so both spreads are computed from the lines that remain. The alignment
    // analysis runs last, so when it ran, the shared Bench1 and Bench2 fields end with its pair,
    // or empty if it found none.
    RemoveDuplicateResults();
    ComputeMaxSpread();
    ComputeAlignmentSpread();
    KeepUndo(std::move(undo));
}

void TMainCore::MaxSpreadBenchPercentageEditClick()
{
    Log("MaxSpreadBenchPercentageEditClick");
    host_->CopyToClipboard(MaxSpreadBenchPercentageEdit.Text);
}

// Only the lines are written; the notes kept with them, such as a kernel's fault, don't reach the
// file.
void TMainCore::SaveReport(const std::string& path) const { SaveReportFile(path, Report.Lines()); }

} // namespace r2p
