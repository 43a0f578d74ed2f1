// "Validate Extended", "Validate Double", "Validate Single".
#include "core/MainCore.h"

#include "core/KernelCommands.h"

namespace r2p {

void TMainCore::Validate(TPrecision precision)
{
    TButtonState& button = this->*ControlsOf(precision).ValidateButton;
    const int item = SelectionGroup(precision).ItemIndex();
    host_->OnKernelRunStart(precision, item);
    button.Caption = RunningCaption;
    const TColor lampBefore = ValidationEdit.Color;
    ValidationEdit.Color = TColor::Blue;
    DoRepaint();
    const TControlWordTestHost host{SelectionListOf(Set8087PrecisionRadioGroup), SelectionListOf(SetRoundModeRadioGroup),
                                    [this] { DoRepaint(); }, [this](int ms) { host_->Pause(ms); }, SettleDelayMs};
    const TValidationRunRecord run = ValidateKernel(*catalogue_, {precision, item}, host);
    if (StopRequested() && !run.Fault.empty()) {
        // A stop ended the kernel's worker: no verdict, the lamp as it was.
        ValidationEdit.Color = lampBefore;
        button.Caption = ControlsOf(precision).ValidateCaption;
        return;
    }
    ValidationEdit.Color = run.Passed ? TColor::Green : TColor::Red;
    // A loaded kernel's fault stays with its line, for the report's tooltip.
    Report.Add(run.Line, run.Fault);
    // The field keeps its text; its tooltip says what the run failed on.
    ValidationEdit.Hint = run.Passed ? "" : !run.Failure.Empty() ? run.Failure.Text() : run.Fault;
    host_->OnValidationRun(run);
    if (!run.Fault.empty())
        host_->OnKernelFault(run.Fault);
    button.Caption = ControlsOf(precision).ValidateCaption;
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
