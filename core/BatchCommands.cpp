// "Validate All", "Benchmark All" and "Bench Test".
#include "core/MainCore.h"

#include "core/KernelCommands.h"

namespace r2p {

bool TMainCore::RunInOrder(const std::vector<TKernelRef>& order, void (TMainCore::*command)(TPrecision))
{
    for (const TKernelRef& kernel : order) {
        if (StopRequested())
            return false;
        SelectionGroup(kernel.Precision).SetItemIndex(kernel.Item);
        (this->*command)(kernel.Precision);
        DoRepaint();
    }
    return !StopRequested();
}

void TMainCore::ValidateAllButtonClick()
{
    Log("ValidateAllButtonClick");
    ValidateAllButton.Caption = RunningCaption;
    DoRepaint();
    RunInOrder(EveryListOrder(*catalogue_), &TMainCore::ValidateButtonClick);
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
    RunInOrder(EveryListOrder(*catalogue_), &TMainCore::Benchmark);
    BenchmarkAllButton.Caption = "Benchmark All";
}

void TMainCore::BenchTestButtonClick()
{
    Log("BenchTestButtonClick");
    BenchTestButton.Caption = RunningCaption;
    DoRepaint();
    // A stop skips what is left; the caption comes back all the same.
    for (void (TMainCore::*click)() : {&TMainCore::BenchmarkExtendedButtonClick, &TMainCore::BenchmarkDoubleButtonClick,
                                       &TMainCore::BenchmarkSingleButtonClick}) {
        if (StopRequested())
            break;
        (this->*click)();
        DoRepaint();
    }
    if (!StopRequested())
        BenchmarkAllButtonClick();
    for (const TPrecision list : BenchTestRoundLists)
        if (!RunInOrder(BenchTestRounds(*catalogue_, list), &TMainCore::Benchmark))
            break;
    BenchTestButton.Caption = "Bench Test";
}

} // namespace r2p
