/*
 * Runs batches of conversion calls through the kernel held in a precision's slot and records, for
 * each completed call, the floating-point control state around it and the output bytes. Visit
 * hands the rows over one by one, and Call collects them into a batch result. CurrentKernelSession
 * prefers a session installed on this thread by a scope object and falls back to a per-thread slot
 * session. CallAsHere makes a single call and then gives the calling thread the outcome, either
 * the final control state or the trap.
 */
#include "kernels/KernelSession.h"

#include "kernels/PrecisionTraits.h"
#include "platform/FloatEnvironment.h"

namespace r2p {

std::size_t RecordSize(TPrecision precision)
{
    return DispatchPrecision(precision,
                             []<TPrecision P>(TPrecisionTag<P>) { return sizeof(typename TPrecisionTraits<P>::TRect); });
}

namespace {
// The state a row asks for, loaded only where it differs, so that a batch
// under one state costs no reload per call.
void LoadState(const TCallRow& row)
{
    if (ReadX87ControlWord() != (row.ControlWord & X87DefinedBits))
        LoadX87ControlWord(row.ControlWord);
    if (ReadMXCSR() != row.Mxcsr)
        WriteMXCSR(row.Mxcsr);
}

template <TPrecision P>
TBatchEnd CallSlot(std::span<const TCallRow> calls, const TCallVisitor& visit)
{
    using T = TPrecisionTraits<P>;
    // The slot is read once, so the whole batch runs one kernel even if a visitor changes the slot
    // meanwhile.
    const typename T::TFunction kernel = T::Slot();
    TBatchEnd end;
    for (const TCallRow& row : calls) {
        typename T::TRect in;
        std::memcpy(&in, row.In.data(), sizeof in);
        typename T::TPolar out{};
        TCallFacts call;
        try {
            // Checked again for each row, because the previous kernel or the visitor may have
            // changed the state.
            LoadState(row);
            call.ControlWordBefore = ReadX87ControlWord();
            call.MxcsrBefore = ReadMXCSR();
            kernel(in, out);
            call.StatusAfter = ReadX87StatusWord();
            call.ControlWordAfter = ReadX87ControlWord();
            call.MxcsrAfter = ReadMXCSR();
            // An exception the kernel's last store left pending is its own.
            RaisePendingX87Exception();
        } catch (const EProcessorException& e) {
            // The trapping row is neither visited nor counted: a trap in the third row returns
            // Visited 2.
            end.Trap = e.Kind();
            return end;
        }
        std::memcpy(call.Out.data(), &out, sizeof out);
        ++end.Visited;
        // The visitor gets a zero-based index, and the row it stops at is already counted:
        // refusing the first row returns Visited 1.
        if (!visit(end.Visited - 1, call)) {
            end.Stopped = true;
            return end;
        }
    }
    return end;
}

thread_local TKernelSession* InstalledSession = nullptr;
} // namespace

TBatchEnd TSlotSession::Visit(std::span<const TCallRow> calls, const TCallVisitor& visit)
{
    return DispatchPrecision(precision_, [&]<TPrecision P>(TPrecisionTag<P>) { return CallSlot<P>(calls, visit); });
}

TBatchFacts TKernelSession::Call(std::span<const TCallRow> calls)
{
    TBatchFacts facts;
    facts.Calls.reserve(calls.size());
    facts.Trap = Visit(calls, [&facts](std::size_t, const TCallFacts& call) {
                     facts.Calls.push_back(call);
                     return true;
                 }).Trap;
    return facts;
}

TKernelSession& CurrentKernelSession(TPrecision precision)
{
    if (InstalledSession != nullptr && InstalledSession->Precision() == precision)
        return *InstalledSession;
    // Indexed by the enum's numeric value, so the order here must match TPrecision.
    static thread_local TSlotSession slots[] = {TSlotSession(TPrecision::Extended), TSlotSession(TPrecision::Double),
                                                TSlotSession(TPrecision::Single)};
    return slots[static_cast<int>(precision)];
}

// Only the address is kept, so the session must outlive the scope. Nested scopes must end in
// reverse order, on the thread that opened them, for previous_ to restore the right one.
TScopedKernelSession::TScopedKernelSession(TKernelSession& session) : previous_(InstalledSession)
{
    InstalledSession = &session;
}

TScopedKernelSession::~TScopedKernelSession() { InstalledSession = previous_; }

void TakeStateOf(const TCallFacts& facts)
{
    if (ReadX87ControlWord() != (facts.ControlWordAfter & X87DefinedBits))
        LoadX87ControlWord(facts.ControlWordAfter);
    if (ReadMXCSR() != facts.MxcsrAfter)
        WriteMXCSR(facts.MxcsrAfter);
}

void RaiseTrapAsHere(TTrapKind kind)
{
    // As the trap handler leaves this thread after a trap in a call here.
    const uint32_t mxcsr = ReadMXCSR();
    ResetX87Unit();
    WriteMXCSR(mxcsr);
    throw EProcessorException(kind);
}

TCallFacts CallAsHere(TKernelSession& session, const TCallRow& row)
{
    const TBatchFacts facts = session.Call(std::span<const TCallRow>(&row, 1));
    // A session that returns neither a trap nor a call is reported as an Unknown trap, which also
    // keeps front() below off an empty vector.
    if (facts.Trap || facts.Calls.empty())
        RaiseTrapAsHere(facts.Trap.value_or(TTrapKind::Unknown));
    TakeStateOf(facts.Calls.front());
    return facts.Calls.front();
}

} // namespace r2p
