/*
 * Reads and writes the x87 and SSE control state through inline assembly and prepares it before
 * main. The precision and rounding setters change one field of the current word and pass it to
 * WriteX87ControlWord, which also records it as the word ResetX87Unit loads. The scoped classes
 * load words without changing that record.
 */
#include "platform/FloatEnvironment.h"

#include "platform/FpuTraps.h"

#include <cstring>

namespace r2p {

uint16_t DefaultX87ControlWord = X87StartControlWord;

namespace {
inline uint16_t RawControlWord()
{
    uint16_t cw;
    asm volatile("fnstcw %0" : "=m"(cw));
    return cw;
}
inline void LoadControlWord(uint16_t cw) { asm volatile("fldcw %0" : : "m"(cw)); }

// One FNSTENV image in 32-bit protected-mode layout (28 bytes).
struct TX87Environment {
    uint16_t Control, Pad0, Status, Pad1, Tags, Pad2;
    uint32_t Rest[4];
};
static_assert(sizeof(TX87Environment) == 28);

// The control word with one field replaced by a value of the field's width.
uint16_t WithField(uint16_t word, uint16_t field, int shift, unsigned value)
{
    // Rounding up (2) in 0x1332: the field 0x0C00 is cleared and 2 << 10 = 0x0800 put in, giving
    // 0x1B32. The last mask drops bits too wide for the field.
    return static_cast<uint16_t>((word & ~static_cast<unsigned>(field)) | ((value << shift) & field));
}
} // namespace

uint16_t ReadX87ControlWord() { return RawControlWord() & X87DefinedBits; }

void WriteX87ControlWord(uint16_t word)
{
    DefaultX87ControlWord = word;
    // A flag still set that the new word unmasks would trap at a following x87 instruction.
    asm volatile("fnclex");
    LoadControlWord(word);
}

void LoadX87ControlWord(uint16_t word)
{
    asm volatile("fnclex");
    LoadControlWord(word);
}

void SetX87Precision(unsigned pc)
{
    WriteX87ControlWord(WithField(ReadX87ControlWord(), X87PrecisionField, X87PrecisionShift, pc));
}

void SetX87Rounding(unsigned rc)
{
    WriteX87ControlWord(WithField(ReadX87ControlWord(), X87RoundingField, X87RoundingShift, rc));
}

void ResetX87Unit()
{
    asm volatile("fninit\n\tfwait");
    LoadControlWord(DefaultX87ControlWord);
}

uint32_t ReadMXCSR()
{
    uint32_t v;
    asm volatile("stmxcsr %0" : "=m"(v));
    return v;
}

void WriteMXCSR(uint32_t value) { asm volatile("ldmxcsr %0" : : "m"(value)); }

__attribute__((noinline)) void RaisePendingX87Exception() { asm volatile("fwait" : : : "memory"); }

uint16_t ReadX87StatusWord()
{
    uint16_t sw;
    asm volatile("fnstsw %0" : "=m"(sw));
    return sw;
}

uint16_t ReadX87TagWord()
{
    TX87Environment env;
    std::memset(&env, 0, sizeof env);
    // The control word is the image's first field, so FLDCW from the same operand undoes the
    // masking.
    asm volatile("fnstenv %0\n\tfldcw %0" : "+m"(env));
    return env.Tags;
}

TScopedFloatState::TScopedFloatState() : word_(ReadX87ControlWord()), mxcsr_(ReadMXCSR()) {}

TScopedFloatState::~TScopedFloatState()
{
    if (!X87StackEmpty())
        ResetX87Unit();
    // Comes after the reset, which loads DefaultX87ControlWord instead of the saved word.
    LoadX87ControlWord(word_);
    WriteMXCSR(mxcsr_);
}

TScopedX87Masked::TScopedX87Masked() : saved_(RawControlWord())
{
    LoadControlWord(X87LibraryControlWord);
}

TScopedX87Masked::~TScopedX87Masked()
{
    // Flags raised while masked must go before the saved word can unmask them.
    asm volatile("fnclex");
    LoadControlWord(saved_);
}

void InitialiseFloatingPointRunTime()
{
    static bool done = false;
    if (done)
        return;
    // Set before the work, so a call that throws is not repeated.
    done = true;
    // The reset below loads this word.
    DefaultX87ControlWord = X87StartControlWord;
    ResetX87Unit();
    InstallFloatingPointTraps();
    // Runs on the main thread, which calls the kernels inside try blocks.
    EnableTrappedExceptionsOnThisThread();
}

// Runs before every other static constructor of the program, so that no
// floating-point code of the system ever runs under another control word.
__attribute__((constructor(101))) static void StartFloatingPointRunTime() { InitialiseFloatingPointRunTime(); }

std::vector<uint16_t> TwelveControlWords()
{
    // Runs from 0x1032 (single, nearest) through 0x1432 (single, down) to 0x1F32 (extended,
    // truncate).
    std::vector<uint16_t> words;
    for (unsigned pc : PrecisionControlOfItem)
        for (unsigned rc : RoundingControlOfItem)
            words.push_back(WithField(WithField(X87StartControlWord, X87PrecisionField, X87PrecisionShift, pc),
                                      X87RoundingField, X87RoundingShift, rc));
    return words;
}

} // namespace r2p
