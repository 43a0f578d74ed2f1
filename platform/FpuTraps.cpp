#include "platform/FpuTraps.h"

#include "platform/FloatEnvironment.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <ucontext.h>
#include <unistd.h>

namespace r2p {

namespace {
std::atomic<unsigned long> trapsHandled{0};
std::atomic<unsigned long> trapsCompletedMasked{0};

// Whether a trap on this thread becomes an EProcessorException. Threads that
// the program did not start for kernels (Qt's, the C++ library's) inherit the
// unmasked control word but have no handler frame to catch an exception.
thread_local bool trapsThrowOnThisThread = false;

// x87 and MXCSR exception flag bits, in the same order in both registers.
constexpr unsigned FlagInvalid = 0x01, FlagDenormal = 0x02, FlagZeroDivide = 0x04, FlagOverflow = 0x08,
                   FlagUnderflow = 0x10, FlagPrecision = 0x20;
constexpr int MxcsrMaskShift = 7;

// The exceptions a trap is pending for: flagged and not masked. The x87
// unit keeps its flags in the status word and its masks in the control word;
// the MXCSR holds both, the masks MxcsrMaskShift bits above the flags.
unsigned PendingX87Exceptions(unsigned x87Status, unsigned x87Control)
{
    return x87Status & ~x87Control & X87ExceptionFlags;
}
unsigned PendingSseExceptions(uint32_t mxcsr) { return mxcsr & ~(mxcsr >> MxcsrMaskShift) & X87ExceptionFlags; }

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

// SIGFPE with the default action, sent again: a signal that no trap caused
// (kill, sigqueue, tgkill) or a trap that cannot be completed masked ends the
// process as it would without this handler.
void EndWithDefaultAction()
{
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Where the default action cannot be restored or the signal not sent, the
    // process ends with the status a shell shows for a SIGFPE death; nothing
    // else is safe inside the handler.
    if (sigaction(SIGFPE, &action, nullptr) != 0 || raise(SIGFPE) != 0)
        _exit(128 + SIGFPE);
}

constexpr uint16_t X87ErrorSummary = 0x0080, X87Busy = 0x8000, X87StackFault = 0x0040, X87C1 = 0x0200;
// An x87 register's sign-and-exponent word and significand.
constexpr uint16_t RegisterSignBit = 0x8000, InfinityExponent = 0x7FFF, LargestFiniteExponent = 0x7FFE;
constexpr uint64_t RegisterIntegerBit = 1ull << 63;
constexpr int RegisterSignificandBits = 64;
// Significand bits kept under each precision control.
constexpr int SingleSignificandBits = 24, DoubleSignificandBits = 53;

// Length of the x87 instruction at code, prefixes included: legacy and REX
// prefixes, one escape byte D8-DF, ModRM, SIB and displacement. 0 for bytes
// that are not an x87 instruction.
std::size_t X87InstructionLength(const unsigned char* code)
{
    std::size_t n = 0;
    constexpr std::size_t MaxPrefixes = 14;
    while (n < MaxPrefixes) {
        const unsigned char b = code[n];
        const bool legacy = b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0x64 || b == 0x65 || b == 0x66 ||
                            b == 0x67 || b == 0xF2 || b == 0xF3;
        const bool rex = (b & 0xF0) == 0x40;
        if (!legacy && !rex)
            break;
        ++n;
    }
    if ((code[n] & 0xF8) != 0xD8)
        return 0;
    const unsigned char modrm = code[n + 1];
    n += 2;
    const unsigned mod = modrm >> 6, rm = modrm & 7;
    if (mod == 3)
        return n;
    if (rm == 4) {
        const unsigned base = code[n] & 7;
        ++n;
        if (mod == 0 && base == 5)
            n += 4;
    } else if (mod == 0 && rm == 5) {
        n += 4; // RIP-relative
    }
    if (mod == 1)
        n += 1;
    else if (mod == 2)
        n += 4;
    return n;
}

// The x87 register that an arithmetic instruction with register destination
// holds its result in after it completed, from the saved opcode (low three
// bits of the escape byte, then ModRM). -1 when the result goes to memory or
// the instruction has no arithmetic result.
int X87ResultRegister(unsigned fop)
{
    const unsigned escape = (fop >> 8) & 7, modrm = fop & 0xFF, mod = modrm >> 6, reg = (modrm >> 3) & 7, rm = modrm & 7;
    if (mod != 3) {
        // D8, DA, DC, DE with a memory source: the result is in ST(0).
        const bool arithmetic = escape == 0 || escape == 2 || escape == 4 || escape == 6;
        return arithmetic && reg != 2 && reg != 3 ? 0 : -1; // /2, /3: compares
    }
    switch (escape) {
    case 0: return reg == 2 || reg == 3 ? -1 : 0;                   // op ST, ST(i)
    case 4: return reg == 2 || reg == 3 ? -1 : static_cast<int>(rm); // op ST(i), ST
    case 6: return reg == 2 || reg == 3 || rm == 0 ? -1 : static_cast<int>(rm) - 1; // op ST(i), ST and pop
    case 1: return modrm == 0xFD || modrm == 0xF1 || modrm == 0xF9 ? 0 : -1;       // FSCALE, FYL2X, FYL2XP1
    default: return -1;
    }
}

// The masked overflow response for a result of the given sign under the
// control word: infinity or the largest finite value of the precision
// control, by the rounding control.
void WriteMaskedOverflow(_libc_fpxreg& reg, bool negative, unsigned control, uint16_t& status)
{
    const unsigned rc = (control & X87RoundingField) >> X87RoundingShift;
    const bool toInfinity = rc == RcNearest || (rc == RcUp && !negative) || (rc == RcDown && negative);
    uint64_t significand = RegisterIntegerBit;
    uint16_t exponent = InfinityExponent;
    if (!toInfinity) {
        const unsigned pc = (control & X87PrecisionField) >> X87PrecisionShift;
        const int bits = pc == PcSingle   ? SingleSignificandBits
                         : pc == PcDouble ? DoubleSignificandBits
                                          : RegisterSignificandBits;
        significand = ~0ull << (RegisterSignificandBits - bits);
        exponent = LargestFiniteExponent;
    }
    std::memcpy(reg.significand, &significand, sizeof significand);
    reg.exponent = static_cast<uint16_t>(exponent | (negative ? RegisterSignBit : 0));
    status = static_cast<uint16_t>((status & ~unsigned{X87C1}) | FlagOverflow | FlagPrecision | (toInfinity ? X87C1 : 0u));
}

// Completes a trapped exception masked on a thread that has not asked for
// traps, so that it goes on as it would under a masked control word.
//
// What the saved context holds (measured on AMD Zen 2 under Linux 6): an x87
// exception is delivered at the next waiting x87 instruction (FWAIT, or any
// non-control x87 instruction), not at the one that caused it. The saved RIP
// (and si_addr) is that next instruction; fpregs->rip is the faulting
// instruction, from its first prefix byte on; fpregs->fop its opcode;
// fpregs->swd has the exception flag, ES (0x80) and B (0x8000) set;
// fpregs->_st[i] is ST(i). The faulting instruction's unmasked response
// differs by case:
// - invalid operation, zero divide, denormal, and overflow or underflow of a
//   store to memory: nothing written, nothing popped (FSTP m64 of 1e4000
//   leaves 1e4000 in ST(0) and the stack depth unchanged). Completing it means
//   executing it again under masks: RIP is set back to fpregs->rip, which is
//   safe only when no other instruction lies between it and the saved RIP.
// - overflow with a register destination: the instruction completed, popped,
//   and left its result scaled by 2^-24576 in the destination (FMULP of
//   1e4000 by itself leaves about 7.7e601 in ST(0)). Running it again would
//   use the popped stack; instead the destination gets the masked response.
// An SSE exception is precise: RIP is the faulting instruction, nothing of
// it has happened, and running it again under the masks completes it.
// Cases outside these (underflow to a register, an instruction not right
// before the waiting one) end the process by SIGFPE as before.
// The masks set in the context's control word and MXCSR are what the
// interrupted code gets back when the handler returns.
void CompleteMasked(ucontext_t* uc, unsigned x87Pending, unsigned ssePending)
{
    _libc_fpstate* fpu = uc->uc_mcontext.fpregs;
    if (x87Pending) {
        const uint16_t control = fpu->cwd;
        fpu->cwd = static_cast<uint16_t>(control | X87ExceptionFlags);
        fpu->swd = static_cast<uint16_t>(fpu->swd & ~(x87Pending | X87ErrorSummary | X87Busy | X87StackFault));
        const bool toRegister = X87ResultRegister(fpu->fop) >= 0;
        if ((x87Pending & (FlagOverflow | FlagUnderflow)) && toRegister) {
            if (x87Pending != FlagOverflow) {
                EndWithDefaultAction();
                return;
            }
            _libc_fpxreg& result = fpu->_st[X87ResultRegister(fpu->fop)];
            WriteMaskedOverflow(result, (result.exponent & RegisterSignBit) != 0, control, fpu->swd);
        } else {
            const auto* faulting = reinterpret_cast<const unsigned char*>(fpu->rip);
            const auto resume = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
            const std::size_t length = X87InstructionLength(faulting);
            if (length == 0 || fpu->rip + length != resume) {
                EndWithDefaultAction();
                return;
            }
            uc->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(fpu->rip);
        }
    }
    if (ssePending)
        fpu->mxcsr |= MxcsrExceptionMasks;
    trapsCompletedMasked.fetch_add(1, std::memory_order_relaxed);
}

// Why throwing from here works: the exception unwinds from this handler
// through the signal frame (libgcc's unwinder recognises the sigreturn
// trampoline the handler would return through and goes on at the
// interrupted instruction) into the code that trapped. In an assembly
// kernel its CFI directives carry the unwinder on to the caller, where the
// return address is a call and every build's tables cover it. Where the
// trapping instruction is arithmetic of a C++ function itself, inside its
// own try, the tables cover it only in code compiled with
// -fnon-call-exceptions, which makes GCC treat instructions that may trap
// as points that throw; the top-level CMakeLists.txt sets it for all code.
// Without it such an exception finds no handler and std::terminate ends the
// process. Inline asm is never taken to throw, hence
// RaisePendingX87Exception as a function of its own.
void SigFpeHandler(int, siginfo_t* info, void* context)
{
    // si_code > 0: the kernel sent it for a fault of this thread. kill,
    // sigqueue and tgkill give SI_USER, SI_QUEUE and SI_TKILL (0 and below).
    if (info == nullptr || info->si_code <= 0) {
        EndWithDefaultAction();
        return;
    }
    auto* uc = static_cast<ucontext_t*>(context);
    const bool haveFpu = uc != nullptr && uc->uc_mcontext.fpregs != nullptr;
    const unsigned status = haveFpu ? uc->uc_mcontext.fpregs->swd : 0;
    const unsigned control = haveFpu ? uc->uc_mcontext.fpregs->cwd : 0;
    const uint32_t mxcsr = haveFpu ? uc->uc_mcontext.fpregs->mxcsr : ReadMXCSR();
    if (!trapsThrowOnThisThread) {
        const unsigned x87Pending = PendingX87Exceptions(status, control);
        const unsigned ssePending = PendingSseExceptions(mxcsr);
        const bool floatingPoint = info->si_code != FPE_INTDIV && info->si_code != FPE_INTOVF;
        // An x87 exception is pending only with the error summary set; then
        // the signal is for it, whatever flags the MXCSR holds.
        const bool x87Trap = (status & X87ErrorSummary) != 0;
        if (haveFpu && floatingPoint && x87Trap && x87Pending != 0)
            CompleteMasked(uc, x87Pending, 0);
        else if (haveFpu && floatingPoint && !x87Trap && ssePending != 0)
            CompleteMasked(uc, 0, ssePending);
        else
            EndWithDefaultAction(); // integer division, or nothing to complete
        return;
    }
    const TTrapKind kind = ClassifyTrap(info->si_code, haveFpu, status, control, mxcsr);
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
        if (const unsigned x87Pending = PendingX87Exceptions(x87Status, x87Control))
            return KindFromFlags(x87Pending);
        if (const unsigned ssePending = PendingSseExceptions(mxcsr))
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
    if (sigaction(SIGFPE, &action, nullptr) != 0)
        throw std::system_error(errno, std::generic_category(), "sigaction(SIGFPE) failed");
}

unsigned long TrapCount() { return trapsHandled.load(std::memory_order_relaxed); }
unsigned long MaskedTrapCount() { return trapsCompletedMasked.load(std::memory_order_relaxed); }

void EnableTrappedExceptionsOnThisThread() { trapsThrowOnThisThread = true; }
bool TrappedExceptionsOnThisThread() { return trapsThrowOnThisThread; }

TTrappedExceptionsOnThisThread::TTrappedExceptionsOnThisThread() : previous_(trapsThrowOnThisThread)
{
    trapsThrowOnThisThread = true;
}
TTrappedExceptionsOnThisThread::~TTrappedExceptionsOnThisThread() { trapsThrowOnThisThread = previous_; }

} // namespace r2p
