// "Validate Extended", "Validate Double", "Validate Single".
#include "core/MainCore.h"

#include "report/ReportFields.h"
#include "report/ReportLines.h"
#include "isolation/IsolatedRuns.h"

namespace r2p {

namespace {
TSelectionListRef ListRef(TRadioGroupState& group)
{
    return {[&group] { return group.ItemIndex(); }, [&group] { return group.Count(); },
            [&group](int i) { group.SetItemIndex(i); }};
}
} // namespace

void TMainCore::Validate(TPrecision precision)
{
    TButtonState& button = this->*ControlsOf(precision).ValidateButton;
    const char* const restCaption = ControlsOf(precision).ValidateCaption;
    std::string name, digit;
    const int item = SelectionGroup(precision).ItemIndex();
    host_->OnKernelRunStart(precision, item);
    auto verdictLine = [&](const char* verdict) { return JoinReportFields({name, PrecisionText(precision), digit, verdict}); };
    TValidationFailure failure;
    auto appendVerdict = [&](bool passed, const std::string& fault = {}) {
        const std::string line = verdictLine(passed ? PassedVerdict : FailedVerdict);
        // A loaded kernel's fault stays with its line, for the report's tooltip.
        Report.Add(line, fault);
        // The field keeps its text; its tooltip says what the run failed on.
        ValidationEdit.Hint = passed ? "" : !failure.Empty() ? failure.Text() : fault;
        host_->OnValidationRun({precision, item, line, passed, fault, passed ? TValidationFailure{} : failure});
    };
    try {
        button.Caption = RunningCaption;
        ValidationEdit.Color = TColor::Blue;
        DoRepaint();
        name = SelectionGroup(precision).Text();
        digit = CurrentAlignmentDigit(precision);
        const TControlWordTestHost host{ListRef(Set8087PrecisionRadioGroup), ListRef(SetRoundModeRadioGroup),
                                        [this] { DoRepaint(); },
                                        [this](int ms) { host_->Pause(ms); }, SettleDelayMs};
        const bool passed = RunValidation(precision, host, &failure);
        ValidationEdit.Color = passed ? TColor::Green : TColor::Red;
        appendVerdict(passed);
        button.Caption = restCaption;
    } catch (const EKernelFault& fault) {
        // A loaded kernel that failed in its worker: a failed run, and the
        // host is told what happened.
        ValidationEdit.Color = TColor::Red;
        appendVerdict(false, fault.what());
        host_->OnKernelFault(fault.what());
        button.Caption = restCaption;
    } catch (...) {
        // Any exception ends the run as a failed one; its message is not shown.
        ValidationEdit.Color = TColor::Red;
        appendVerdict(false);
        button.Caption = restCaption;
    }
}

void TMainCore::ValidateExtendedButtonClick()
{
    Log("ValidateExtendedButtonClick");
    Validate(TPrecision::Extended);
}

void TMainCore::ValidateDoubleButtonClick()
{
    Log("ValidateDoubleButtonClick");
    Validate(TPrecision::Double);
}

void TMainCore::ValidateSingleButtonClick()
{
    Log("ValidateSingleButtonClick");
    Validate(TPrecision::Single);
}

void TMainCore::ValidateButtonClick(TPrecision precision)
{
    (this->*ControlsOf(precision).ValidateClick)();
}

} // namespace r2p
