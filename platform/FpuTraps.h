// Turns processor exceptions that arrive as SIGFPE (trapped x87 and SSE
// exceptions, integer division by zero) into C++ exceptions thrown at the
// faulting instruction. Before the exception leaves the handler, the x87 unit
// is re-initialised and loaded with DefaultX87ControlWord (the last word the
// user chose), and the MXCSR is put back to its value at the trap.
//
// Only threads that asked for it get exceptions: the main thread (the
// start-up code enables it there) and any thread that calls
// EnableTrappedExceptionsOnThisThread. Every other thread inherits the
// unmasked control word but has no handler frame, so a floating-point trap
// there is completed as if its exception had been masked, and the thread's
// control word and MXCSR keep every exception masked from then on. A SIGFPE
// that no fault caused (kill, sigqueue) gets the default action.
#pragma once

#include <stdexcept>
#include <string>

namespace r2p {

enum class TTrapKind {
    InvalidOperation,
    DenormalOperand,
    ZeroDivide,
    Overflow,
    Underflow,
    Precision,
    IntegerDivideByZero,
    IntegerOverflow,
    Unknown,
};

// The message a user sees for a kind ("Floating point overflow", ...).
const char* TrapMessage(TTrapKind kind);
// A short key for machine-readable output ("overflow", "invalid", ...).
const char* TrapKey(TTrapKind kind);

class EProcessorException : public std::runtime_error {
public:
    explicit EProcessorException(TTrapKind kind) : std::runtime_error(TrapMessage(kind)), kind_(kind) {}
    TTrapKind Kind() const { return kind_; }
private:
    TTrapKind kind_;
};

// Installs the SIGFPE handler (idempotent). Throws std::system_error when
// sigaction fails.
void InstallFloatingPointTraps();
// Number of traps turned into exceptions since start, for tests and diagnostics.
unsigned long TrapCount();
// Number of traps completed masked on threads without trapped exceptions.
unsigned long MaskedTrapCount();

// Trapped exceptions on the calling thread become EProcessorException, for
// the rest of the thread's life.
void EnableTrappedExceptionsOnThisThread();
bool TrappedExceptionsOnThisThread();
// The same for a scope: the thread's previous choice comes back at its end.
class TTrappedExceptionsOnThisThread {
public:
    TTrappedExceptionsOnThisThread();
    ~TTrappedExceptionsOnThisThread();
    TTrappedExceptionsOnThisThread(const TTrappedExceptionsOnThisThread&) = delete;
    TTrappedExceptionsOnThisThread& operator=(const TTrappedExceptionsOnThisThread&) = delete;
private:
    bool previous_;
};

// Classifies a trap from what the signal context saved: the x87 status and
// control words, the MXCSR, and the signal's own code as a last resort.
TTrapKind ClassifyTrap(int siCode, bool haveFpuState, unsigned x87Status, unsigned x87Control, unsigned mxcsr);

} // namespace r2p
