// Turns processor exceptions that arrive as SIGFPE (trapped x87 and SSE
// exceptions, integer division by zero) into C++ exceptions thrown at the
// faulting instruction. Before the exception leaves the handler, the x87 unit
// is re-initialised and loaded with DefaultX87ControlWord (the last word the
// user chose), and the MXCSR is put back to its value at the trap.
#pragma once

#include <stdexcept>
#include <string>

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

// Installs the SIGFPE handler (idempotent).
void InstallFloatingPointTraps();
// Number of traps handled since start, for tests and diagnostics.
unsigned long TrapCount();

// Classifies a trap from what the signal context saved: the x87 status and
// control words, the MXCSR, and the signal's own code as a last resort.
TTrapKind ClassifyTrap(int siCode, bool haveFpuState, unsigned x87Status, unsigned x87Control, unsigned mxcsr);
