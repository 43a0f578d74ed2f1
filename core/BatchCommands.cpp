// "Validate All", "Benchmark All" and "Bench Test".
#include "core/MainCore.h"

#include "core/KernelCommands.h"

namespace r2p {

void TMainCore::RunInOrder(const std::vector<TKernelRef>& order, void (TMainCore::*command)(TPrecision))
{
    for (const TKernelRef& kernel : order) {
        SelectionGroup(kernel.Precision).SetItemIndex(kernel.Item);
        (this->*command)(kernel.Precision);
        DoRepaint();
    }
}

void TMainCore::ValidateAllButtonClick()
{
    Log("ValidateAllButtonClick");
    ValidateAllButton.Caption = RunningCaption;
    DoRepaint();
    RunInOrder(EveryListOrder(), &TMainCore::ValidateButtonClick);
    ValidateAllButton.Caption = "Validate All";
}

void TMainCore::RaiseBenchmarkAllPriority()
{
    RaiseBatchPriority(host_->RaisePriority(), [this] { host_->OnPriorityRefused(); });
}

void TMainCore::BenchmarkAllButtonClick()
{
    Log("BenchmarkAllButtonClick");
    RaiseBenchmarkAllPriority();
    BenchmarkAllButton.Caption = RunningCaption;
    DoRepaint();
    RunInOrder(EveryListOrder(), &TMainCore::Benchmark);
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
    for (const TPrecision list : BenchTestRoundLists)
        RunInOrder(BenchTestRounds(list), &TMainCore::Benchmark);
    BenchTestButton.Caption = "Bench Test";
}

} // namespace r2p
