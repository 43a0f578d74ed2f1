// "Validate All", "Benchmark All" and "Bench Test".
#include "core/MainCore.h"

#include <stdexcept>

namespace r2p {

void TMainCore::ForEachItem(TRadioGroupState& group, void (TMainCore::*command)())
{
    for (int k = 0; k < group.Count(); ++k) {
        group.SetItemIndex(k);
        (this->*command)();
        DoRepaint();
    }
}

void TMainCore::ValidateAllButtonClick()
{
    Log("ValidateAllButtonClick");
    ValidateAllButton.Caption = RunningCaption;
    DoRepaint();
    ForEachItem(ExtendedFunctionSelectionRadioGroup, &TMainCore::ValidateExtendedButtonClick);
    ForEachItem(DoubleFunctionSelectionRadioGroup, &TMainCore::ValidateDoubleButtonClick);
    ForEachItem(SingleFunctionSelectionRadioGroup, &TMainCore::ValidateSingleButtonClick);
    ValidateAllButton.Caption = "Validate All";
}

void TMainCore::RaiseBenchmarkAllPriority()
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

void TMainCore::BenchmarkAllButtonClick()
{
    Log("BenchmarkAllButtonClick");
    RaiseBenchmarkAllPriority();
    BenchmarkAllButton.Caption = RunningCaption;
    DoRepaint();
    ForEachItem(ExtendedFunctionSelectionRadioGroup, &TMainCore::BenchmarkExtended);
    ForEachItem(DoubleFunctionSelectionRadioGroup, &TMainCore::BenchmarkDouble);
    ForEachItem(SingleFunctionSelectionRadioGroup, &TMainCore::BenchmarkSingle);
    BenchmarkAllButton.Caption = "Benchmark All";
}

void TMainCore::BenchTestButtonClick()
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
    struct TStep { TRadioGroupState& Group; void (TMainCore::*Driver)(); };
    for (const TStep& step : {TStep{SingleFunctionSelectionRadioGroup, &TMainCore::BenchmarkSingle},
                              TStep{DoubleFunctionSelectionRadioGroup, &TMainCore::BenchmarkDouble},
                              TStep{ExtendedFunctionSelectionRadioGroup, &TMainCore::BenchmarkExtended}}) {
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

} // namespace r2p
