#include "platform/FpuTraps.h"

#include "platform/FloatEnvironment.h"

#include <atomic>
#include <csignal>
#include <cstring>
#include <ucontext.h>

namespace {
std::atomic<unsigned long> trapsHandled{0};

// x87 and MXCSR exception flag bits, in the same order in both registers.
constexpr unsigned FlagInvalid = 0x01, FlagDenormal = 0x02, FlagZeroDivide = 0x04, FlagOverflow = 0x08,
                   FlagUnderflow = 0x10, FlagPrecision = 0x20;
constexpr int MxcsrMaskShift = 7;

TTrapKind KindFromFlags(unsigned flags)
{
    if (flags & FlagInvalid)
        return TTrapKind::InvalidOperation;
    if (flags & FlagZeroDivide)
        return TTrapKind::ZeroDivide;
    if (flags & FlagDenormal)
        return TTrapKind::DenormalOperand;
    if (flags & FlagOverflow)
        return TTrapKind::Overflow;
    if (flags & FlagUnderflow)
        return TTrapKind::Underflow;
    if (flags & FlagPrecision)
        return TTrapKind::Precision;
    return TTrapKind::Unknown;
}

TTrapKind KindFromSignalCode(int siCode)
{
    switch (siCode) {
    case FPE_INTDIV: return TTrapKind::IntegerDivideByZero;
    case FPE_INTOVF: return TTrapKind::IntegerOverflow;
    case FPE_FLTDIV: return TTrapKind::ZeroDivide;
    case FPE_FLTOVF: return TTrapKind::Overflow;
    case FPE_FLTUND: return TTrapKind::Underflow;
    case FPE_FLTRES: return TTrapKind::Precision;
    case FPE_FLTINV:
    case FPE_FLTSUB: return TTrapKind::InvalidOperation;
    default: return TTrapKind::Unknown;
    }
}

[[noreturn]] void ThrowTrap(TTrapKind kind) { throw EProcessorException(kind); }

void SigFpeHandler(int, siginfo_t* info, void* context)
{
    auto* uc = static_cast<ucontext_t*>(context);
    const bool haveFpu = uc != nullptr && uc->uc_mcontext.fpregs != nullptr;
    const unsigned status = haveFpu ? uc->uc_mcontext.fpregs->swd : 0;
    const unsigned control = haveFpu ? uc->uc_mcontext.fpregs->cwd : 0;
    const uint32_t mxcsr = haveFpu ? uc->uc_mcontext.fpregs->mxcsr : ReadMXCSR();
    const TTrapKind kind = ClassifyTrap(info ? info->si_code : 0, haveFpu, status, control, mxcsr);
    // The kernel hands the handler a fresh FPU state; rebuild the program's
    // own: empty x87 stack, flags clear, the user's word, the saved MXCSR.
    ResetX87Unit();
    WriteMXCSR(mxcsr);
    trapsHandled.fetch_add(1, std::memory_order_relaxed);
    ThrowTrap(kind);
}
} // namespace

TTrapKind ClassifyTrap(int siCode, bool haveFpuState, unsigned x87Status, unsigned x87Control, unsigned mxcsr)
{
    if (siCode == FPE_INTDIV || siCode == FPE_INTOVF)
        return KindFromSignalCode(siCode);
    if (haveFpuState) {
        const unsigned x87Pending = x87Status & ~x87Control & X87ExceptionFlags;
        if (x87Pending)
            return KindFromFlags(x87Pending);
        const unsigned ssePending = mxcsr & ~(mxcsr >> MxcsrMaskShift) & X87ExceptionFlags;
        if (ssePending)
            return KindFromFlags(ssePending);
    }
    return KindFromSignalCode(siCode);
}

const char* TrapMessage(TTrapKind kind)
{
    switch (kind) {
    case TTrapKind::InvalidOperation: return "Invalid floating point operation";
    case TTrapKind::DenormalOperand: return "Floating point denormal operand";
    case TTrapKind::ZeroDivide: return "Floating point division by zero";
    case TTrapKind::Overflow: return "Floating point overflow";
    case TTrapKind::Underflow: return "Floating point underflow";
    case TTrapKind::Precision: return "Floating point inexact result";
    case TTrapKind::IntegerDivideByZero: return "Division by zero";
    case TTrapKind::IntegerOverflow: return "Integer overflow";
    case TTrapKind::Unknown: break;
    }
    return "Floating point exception";
}

const char* TrapKey(TTrapKind kind)
{
    switch (kind) {
    case TTrapKind::InvalidOperation: return "invalid";
    case TTrapKind::DenormalOperand: return "denormal";
    case TTrapKind::ZeroDivide: return "zero_divide";
    case TTrapKind::Overflow: return "overflow";
    case TTrapKind::Underflow: return "underflow";
    case TTrapKind::Precision: return "inexact";
    case TTrapKind::IntegerDivideByZero: return "integer_divide";
    case TTrapKind::IntegerOverflow: return "integer_overflow";
    case TTrapKind::Unknown: break;
    }
    return "unknown";
}

void InstallFloatingPointTraps()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = SigFpeHandler;
    // SA_NODEFER: the handler never returns (it throws), so SIGFPE would
    // otherwise stay blocked and the second trap would kill the process.
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    sigaction(SIGFPE, &action, nullptr);
}

unsigned long TrapCount() { return trapsHandled.load(std::memory_order_relaxed); }
