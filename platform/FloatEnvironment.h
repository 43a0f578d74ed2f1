// x87 control word, MXCSR and the status of the x87 unit.
//
// The control word chosen by the user governs every kernel call, every test
// comparison and every score rounding. DefaultX87ControlWord is the word that
// a reset loads; every write through WriteX87ControlWord also stores it there,
// so the trap handler restores the last word the user chose.
#pragma once

#include <cstdint>
#include <vector>

namespace r2p {

// Bits of the control word that the processor defines: masks (0-5), precision
// control (8-9), rounding control (10-11) and infinity control (12). Bit 6
// reads back as 1 on some processors; bits 13-15 read back as 0.
inline constexpr uint16_t X87DefinedBits = 0x1F3F;
inline constexpr uint16_t X87StartControlWord = 0x1332;
inline constexpr uint16_t X87PrecisionField = 0x0300;
inline constexpr uint16_t X87RoundingField = 0x0C00;
inline constexpr int X87PrecisionShift = 8;
inline constexpr int X87RoundingShift = 10;

// Precision-control values written by the precision list.
inline constexpr unsigned PcSingle = 0, PcDouble = 2, PcExtended = 3;
// Rounding-control values written by the rounding list.
inline constexpr unsigned RcNearest = 0, RcDown = 1, RcUp = 2, RcTruncate = 3;

// PC value of each item of the precision list ("Single", "Double",
// "Extended") and RC value of each item of the rounding list ("rmNearest",
// "rmDown", "rmUp", "rmTruncate"). The reserved PC value 1 is never written.
inline constexpr unsigned PrecisionControlOfItem[] = {PcSingle, PcDouble, PcExtended};
inline constexpr unsigned RoundingControlOfItem[] = {RcNearest, RcDown, RcUp, RcTruncate};

// The word a reset loads, the trap handler's reset included. Written only
// by WriteX87ControlWord (so by SetX87Precision and SetX87Rounding) and by
// the start-up code, on the thread that runs the commands and calls the
// kernels, between kernel calls. The SIGFPE handler reads it on whatever
// thread trapped, so a plain global serves only while no other thread that
// takes trapped exceptions runs kernels as it is written: the programs run
// their kernels on that one thread (a worker process on its own main
// thread), and a test that starts a trapping thread writes no word meanwhile.
extern uint16_t DefaultX87ControlWord;

// The twelve control words the precision and rounding lists can produce:
// the start-up word with each precision and rounding control, precision
// list order first.
std::vector<uint16_t> TwelveControlWords();

// FNSTCW. The reserved bits (6, 13-15) are cleared in the result so that the
// documented values (0x1332 at start) hold on every x86 processor.
uint16_t ReadX87ControlWord();
// Stores the word in DefaultX87ControlWord, FNCLEX, FLDCW.
void WriteX87ControlWord(uint16_t word);
// FNCLEX, FLDCW, leaving DefaultX87ControlWord as it is: the word a kernel
// left behind, as a call in this process would have left it.
void LoadX87ControlWord(uint16_t word);
void SetX87Precision(unsigned pc);
void SetX87Rounding(unsigned rc);
// FNINIT, FWAIT, FLDCW DefaultX87ControlWord.
void ResetX87Unit();

// The MXCSR's exception masks (bits 7-12); set alone, they are the value at
// start: every SSE exception masked, rounding to nearest, no flags.
inline constexpr uint32_t MxcsrExceptionMasks = 0x1F80;
inline constexpr uint32_t MxcsrDefault = MxcsrExceptionMasks;

uint32_t ReadMXCSR();
void WriteMXCSR(uint32_t value);

// FWAIT in a function of its own: raises an exception that a kernel's last
// store left pending. Callers use it inside their try blocks after a kernel
// call; the compiler does not expect an inline asm statement to throw, so a
// trap at an inline FWAIT in the same function as the try would not be caught.
void RaisePendingX87Exception();

// FNSTSW: exception flags (0-5), stack fault (6), condition codes, TOP.
uint16_t ReadX87StatusWord();
// The full tag word from FNSTENV (X87EmptyTagWord: every register empty).
// FNSTENV masks all exceptions as a side effect, so the control word is
// loaded back.
uint16_t ReadX87TagWord();
inline constexpr uint16_t X87EmptyTagWord = 0xFFFF;
inline bool X87StackEmpty() { return ReadX87TagWord() == X87EmptyTagWord; }
inline constexpr uint16_t X87ExceptionFlags = 0x003F;

// Loads the control word of library code (every x87 exception masked, 64-bit
// precision, rounding to nearest) for the lifetime of the object and puts the
// previous word back afterwards, without touching DefaultX87ControlWord.
// Used around library code that does x87 arithmetic of its own or reads the
// rounding mode (number parsing and formatting, MPFR's conversions): it must
// neither trap nor round the user's way, so "0.1" parses to the same value
// whatever rounding the user chose.
inline constexpr uint16_t X87LibraryControlWord = 0x137F;
// Puts the thread's x87 control word and MXCSR back as they were when it
// was made, and empties an x87 stack left in use: for code that calls a
// kernel in this process on behalf of another (the contract check, the
// thorough battery).
class TScopedFloatState {
public:
    TScopedFloatState();
    ~TScopedFloatState();
    TScopedFloatState(const TScopedFloatState&) = delete;
    TScopedFloatState& operator=(const TScopedFloatState&) = delete;

private:
    uint16_t word_;
    uint32_t mxcsr_;
};

class TScopedX87Masked {
public:
    TScopedX87Masked();
    ~TScopedX87Masked();
    TScopedX87Masked(const TScopedX87Masked&) = delete;
    TScopedX87Masked& operator=(const TScopedX87Masked&) = delete;
private:
    uint16_t saved_;
};

// Loads the start-up control word, installs the trap handler and enables
// trapped exceptions on the calling thread. Runs once, on the main thread,
// before any other code of the program: a static constructor of this
// library with the earliest priority (StartFloatingPointRunTime in
// FloatEnvironment.cpp) calls it, in every program that links platform/.
void InitialiseFloatingPointRunTime();

} // namespace r2p
