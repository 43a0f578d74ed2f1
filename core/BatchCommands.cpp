// "Validate All", "Benchmark All" and "Bench Test".
#include "core/MainCore.h"

#include <stdexcept>

void TMainFormCore::ForEachItem(TRadioGroupState& group, void (TMainFormCore::*command)())
{
    for (int k = 0; k < group.Count(); ++k) {
        group.SetItemIndex(k);
        (this->*command)();
        DoRepaint();
    }
}

void TMainFormCore::ValidateAllButtonClick()
{
    Log("ValidateAllButtonClick");
    ValidateAllButton.Caption = RunningCaption;
    DoRepaint();
    ForEachItem(ExtendedFunctionSelectionRadioGroup, &TMainFormCore::ValidateExtendedButtonClick);
    ForEachItem(DoubleFunctionSelectionRadioGroup, &TMainFormCore::ValidateDoubleButtonClick);
    ForEachItem(SingleFunctionSelectionRadioGroup, &TMainFormCore::ValidateSingleButtonClick);
    ValidateAllButton.Caption = "Validate All";
}

void TMainFormCore::RaiseBenchmarkAllPriority()
{
    switch (host_->RaisePriority()) {
    case TPriorityRaise::Raised: break;
    case TPriorityRaise::PermissionDenied:
        // An ordinary user may not raise priority: run at the current one.
        host_->OnPriorityRefused();
        break;
    case TPriorityRaise::Failed: throw std::runtime_error("SetThreadPriority to THREAD_PRIORITY_HIGHEST failed");
    }
}

void TMainFormCore::BenchmarkAllButtonClick()
{
    Log("BenchmarkAllButtonClick");
    RaiseBenchmarkAllPriority();
    BenchmarkAllButton.Caption = RunningCaption;
    DoRepaint();
    ForEachItem(ExtendedFunctionSelectionRadioGroup, &TMainFormCore::BenchmarkExtended);
    ForEachItem(DoubleFunctionSelectionRadioGroup, &TMainFormCore::BenchmarkDouble);
    ForEachItem(SingleFunctionSelectionRadioGroup, &TMainFormCore::BenchmarkSingle);
    BenchmarkAllButton.Caption = "Benchmark All";
}

void TMainFormCore::BenchTestButtonClick()
{
    Log("BenchTestButtonClick");
    BenchTestButton.Caption = RunningCaption;
    DoRepaint();
    BenchmarkExtendedButtonClick();
    DoRepaint();
    BenchmarkDoubleButtonClick();
    DoRepaint();
    BenchmarkSingleButtonClick();
    DoRepaint();
    BenchmarkAllButtonClick();
    struct TStep { TRadioGroupState& Group; void (TMainFormCore::*Driver)(); };
    for (const TStep& step : {TStep{SingleFunctionSelectionRadioGroup, &TMainFormCore::BenchmarkSingle},
                              TStep{DoubleFunctionSelectionRadioGroup, &TMainFormCore::BenchmarkDouble},
                              TStep{ExtendedFunctionSelectionRadioGroup, &TMainFormCore::BenchmarkExtended}}) {
        const int n = step.Group.Count();
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                step.Group.SetItemIndex(j);
                (this->*step.Driver)();
                DoRepaint();
            }
            step.Group.SetItemIndex(i);
            (this->*step.Driver)();
            DoRepaint();
        }
    }
    BenchTestButton.Caption = "Bench Test";
}
