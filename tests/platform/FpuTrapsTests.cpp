// Trapped x87 exceptions become C++ exceptions with the x87 unit reset to the
// last control word written and the MXCSR as it was.
#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace r2p;

namespace {
TEST(Traps, OverflowInsideAKernelLeavesTheUnitResetToTheUsersWord)
{
    TRestoreControlWord restore;
    WriteX87ControlWord(0x1C32);
    const uint32_t mxcsr = ReadMXCSR();
    TComplexRectDouble in{1.7e308, 1.7e308};
    TComplexPolarDouble out{};
    try {
        RegtToPolMQSPas1(in, out);
        FAIL() << "no exception";
    } catch (const EProcessorException& e) {
        EXPECT_EQ(e.Kind(), TTrapKind::Overflow);
        EXPECT_STREQ(e.what(), "Floating point overflow");
    }
    EXPECT_EQ(ReadX87ControlWord(), 0x1C32);
    EXPECT_TRUE(X87StackEmpty());
    EXPECT_EQ(ReadX87StatusWord() & 0x00FF, 0);
    EXPECT_EQ(ReadMXCSR(), mxcsr);
}

// The faulting instructions sit in called functions, as they do in the
// kernels: the caller's call site is what the unwinder must find. (A trap at
// an inline asm statement inside the try of the same function is never
// caught, and under AddressSanitizer neither is one at the function's own
// compiled x87 arithmetic.)
__attribute__((noinline)) long double X87Divide(long double a, long double b)
{
    long double q;
    // ST(0) = a / b, then FWAIT raises what the division left pending.
    asm volatile("fdiv %%st(1), %%st\n\tfwait" : "=t"(q) : "0"(a), "u"(b));
    return q;
}

__attribute__((noinline)) int IntegerDivide(int a, int b)
{
    int q;
    asm volatile("cltd\n\tidivl %2" : "=a"(q) : "a"(a), "r"(b) : "edx");
    return q;
}

TEST(Traps, EachKindCarriesItsMessage)
{
    try {
        X87Divide(1, 0);
        FAIL();
    } catch (const EProcessorException& e) {
        EXPECT_EQ(e.Kind(), TTrapKind::ZeroDivide);
        EXPECT_STREQ(e.what(), "Floating point division by zero");
    }
    EXPECT_EQ(X87Divide(6, 3), 2);
    try {
        X87Divide(0, 0);
        FAIL();
    } catch (const EProcessorException& e) {
        EXPECT_EQ(e.Kind(), TTrapKind::InvalidOperation);
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
    }
    EXPECT_EQ(IntegerDivide(7, 2), 3);
    try {
        IntegerDivide(1, 0);
        FAIL();
    } catch (const EProcessorException& e) {
        EXPECT_EQ(e.Kind(), TTrapKind::IntegerDivideByZero);
    }
    EXPECT_TRUE(X87StackEmpty());
}

TEST(Traps, ClassificationPrefersTheUnmaskedPendingFlag)
{
    // Overflow and precision both set, precision masked: overflow.
    EXPECT_EQ(ClassifyTrap(0, true, 0x0028, 0x1332, 0x1F80), TTrapKind::Overflow);
    EXPECT_EQ(ClassifyTrap(0, true, 0x0001, 0x1332, 0x1F80), TTrapKind::InvalidOperation);
    // SSE divide by zero unmasked in the MXCSR.
    EXPECT_EQ(ClassifyTrap(0, true, 0, 0x137F, 0x1D84), TTrapKind::ZeroDivide);
    EXPECT_EQ(ClassifyTrap(FPE_INTDIV, true, 0x0028, 0x1332, 0x1F80), TTrapKind::IntegerDivideByZero);
}

// Many traps in a row from every kernel form: no crash, no leak of stack
// registers, the unit clean after each.
TEST(Traps, ThousandsOfTrapsFromEveryKernel)
{
    TRestoreControlWord restore;
    const unsigned long before = TrapCount();
    int traps = 0;
    for (const auto& k : AllKernels()) {
        const long double huge = k.Precision == TPrecision::Extended ? 1.1e4932L
                                 : k.Precision == TPrecision::Double ? 1.7e308L : 3.4e38L;
        for (int i = 0; i < 5000; ++i) {
            const TKernelOutcome o = k.Run(huge, huge);
            ASSERT_TRUE(o.Raised) << k.Name;
            ASSERT_EQ(o.Kind, TTrapKind::Overflow) << k.Name;
            ASSERT_TRUE(X87StackEmpty());
            ASSERT_EQ(ReadX87StatusWord() & X87ExceptionFlags, 0);
            ++traps;
        }
    }
    EXPECT_EQ(ReadX87ControlWord(), 0x1332);
    EXPECT_EQ(TrapCount() - before, static_cast<unsigned long>(traps));
}
} // namespace

namespace {
// A kernel-like routine that returns with an overflow still pending, as a
// sequence without a final FWAIT would.
__attribute__((noinline)) void LeavesOverflowPending(double& out)
{
    const long double huge = 1e4000L;
    asm volatile("fstpl %0" : "=m"(out) : "t"(huge) : "st");
}

TEST(Traps, PendingExceptionSurfacesAtTheCallersWait)
{
    double out = 0;
    try {
        LeavesOverflowPending(out);
        RaisePendingX87Exception();
        FAIL() << "no exception";
    } catch (const EProcessorException& e) {
        EXPECT_EQ(e.Kind(), TTrapKind::Overflow);
    }
    EXPECT_TRUE(X87StackEmpty());
    EXPECT_EQ(ReadX87StatusWord() & X87ExceptionFlags, 0);
}
} // namespace

// Traps on threads that have not asked for exceptions, and SIGFPE from senders.

namespace {
// Loads a control word on this thread only, leaving DefaultX87ControlWord.
void LoadThreadControlWord(uint16_t word) { asm volatile("fnclex\n\tfldcw %0" : : "m"(word)); }

// Register destinations of three encodings: op ST, ST(i); op ST(i), ST and
// pop; op ST(i), ST. Memory destination: FSTP m64.
__attribute__((noinline)) long double X87MultiplyIntoTop(long double a, long double b)
{
    long double r;
    asm volatile("fmul %%st(1), %%st\n\tfwait" : "=t"(r) : "0"(a), "u"(b));
    return r;
}
__attribute__((noinline)) long double X87MultiplyAndPop(long double a, long double b)
{
    long double r;
    asm volatile("fmulp %%st, %%st(1)\n\tfwait" : "=t"(r) : "0"(a), "u"(b) : "st(1)");
    return r;
}
__attribute__((noinline)) long double X87MultiplyIntoSecond(long double a, long double b)
{
    long double r;
    asm volatile("fmul %%st, %%st(1)\n\tfwait\n\tfstp %%st(0)" : "=t"(r) : "0"(a), "u"(b) : "st(1)");
    return r;
}
__attribute__((noinline)) long double X87StoreAsDouble(long double a, long double)
{
    double d;
    asm volatile("fstpl %0\n\tfwait" : "=m"(d) : "t"(a) : "st");
    return d;
}
__attribute__((noinline)) double SseDivide(double a, double b)
{
    asm volatile("divsd %1, %0" : "+x"(a) : "x"(b));
    return a;
}

struct TWorkerResult {
    bool Threw = false;
    uint16_t WordBefore = 0, WordAfter = 0;
    long double Trapped = 0, Masked = 0;
    bool StackEmpty = false;
};

// On a new thread without trapped exceptions: loads the word, runs the
// operation (which traps), then runs it again under the word the handler
// left, which must have every exception masked: both results must agree.
template <class TOperation>
TWorkerResult RunOnWorker(uint16_t word, TOperation operation)
{
    TWorkerResult r;
    std::thread worker([&] {
        LoadThreadControlWord(word);
        r.WordBefore = ReadX87ControlWord();
        try {
            r.Trapped = operation();
        } catch (...) {
            r.Threw = true;
        }
        r.WordAfter = ReadX87ControlWord();
        r.StackEmpty = X87StackEmpty();
        r.Masked = operation();
    });
    worker.join();
    return r;
}

TEST(TrapsOnOtherThreads, OnlyTheMainThreadHasTrappedExceptions)
{
    EXPECT_TRUE(TrappedExceptionsOnThisThread());
    bool onWorker = true, inScope = false, afterScope = true;
    std::thread worker([&] {
        onWorker = TrappedExceptionsOnThisThread();
        {
            TTrappedExceptionsOnThisThread scope;
            inScope = TrappedExceptionsOnThisThread();
        }
        afterScope = TrappedExceptionsOnThisThread();
    });
    worker.join();
    EXPECT_FALSE(onWorker);
    EXPECT_TRUE(inScope);
    EXPECT_FALSE(afterScope);
}

TEST(TrapsOnOtherThreads, OverflowCompletesAsIfMaskedUnderEveryRounding)
{
    using TOp = long double (*)(long double, long double);
    struct TCase { const char* Name; TOp Op; };
    const TCase operations[] = {{"fmul st, st(i)", X87MultiplyIntoTop}, {"fmulp st(i), st", X87MultiplyAndPop},
                                {"fmul st(i), st", X87MultiplyIntoSecond}, {"fstp m64", X87StoreAsDouble}};
    const uint16_t words[] = {0x1332, 0x1732, 0x1B32, 0x1F32, 0x1C32, 0x1632};
    for (const TCase& c : operations)
        for (uint16_t word : words)
            for (long double sign : {1.0L, -1.0L}) {
                const unsigned long before = MaskedTrapCount();
                const TWorkerResult r = RunOnWorker(word, [&] { return c.Op(sign * 1e4000L, 1e4000L); });
                const std::string where = std::string(c.Name) + " word " + std::to_string(word) + " sign " + std::to_string(static_cast<int>(sign));
                EXPECT_FALSE(r.Threw) << where;
                EXPECT_EQ(MaskedTrapCount() - before, 1u) << where;
                EXPECT_EQ(r.WordBefore, word) << where;
                EXPECT_EQ(r.WordAfter, word | X87ExceptionFlags) << where;
                EXPECT_TRUE(r.StackEmpty) << where;
                EXPECT_EQ(0, std::memcmp(&r.Trapped, &r.Masked, ExtendedValueBytes))
                    << where << ": " << r.Trapped << " instead of " << r.Masked;
            }
}

// Zero divide and invalid operation leave the operands in place; the
// division runs again under the masks.
TEST(TrapsOnOtherThreads, ZeroDivideAndInvalidOperationCompleteAsIfMasked)
{
    struct TCase { long double A, B; };
    for (TCase c : {TCase{1, 0}, TCase{-1, 0}, TCase{0, 0}}) {
        const unsigned long before = MaskedTrapCount();
        const TWorkerResult r = RunOnWorker(X87StartControlWord, [&] { return X87Divide(c.A, c.B); });
        EXPECT_FALSE(r.Threw) << c.A << " / " << c.B;
        EXPECT_EQ(MaskedTrapCount() - before, 1u) << c.A << " / " << c.B;
        EXPECT_TRUE(r.StackEmpty);
        EXPECT_EQ(0, std::memcmp(&r.Trapped, &r.Masked, ExtendedValueBytes)) << r.Trapped << " instead of " << r.Masked;
    }
}

// A worker with the program's word, no try: the kernels finish with infinity,
// and the main thread goes on turning traps into exceptions. (Instruction
// sequences, whose code is the same in every build: in compiled code the
// sanitizer puts its checks between a store and the next x87 instruction.)
TEST(TrapsOnOtherThreads, KernelOverflowOnAWorkerGivesInfinityAndTheMainThreadStillThrows)
{
    TComplexPolarDouble outDouble{};
    TComplexPolarExtended outExtended{};
    uint16_t word = 0;
    std::thread worker([&] {
        ResetX87Unit();
        word = ReadX87ControlWord();
        // The store of Radius overflows; FPATAN right after it takes the trap.
        RegtToPolMQSIA32_1(TComplexRectDouble{1.7e308, 1.7e308}, outDouble);
        RaisePendingX87Exception();
        // X*X overflows in a register; the FADD after it takes the trap.
        RegtToPolMQSIA32_1(TComplexRectExtended{1e4000L, 1}, outExtended);
        RaisePendingX87Exception();
    });
    worker.join();
    EXPECT_EQ(word, X87StartControlWord);
    EXPECT_EQ(outDouble.Radius, HUGE_VAL);
    EXPECT_DOUBLE_EQ(outDouble.Angle, 0.78539816339744831);
    EXPECT_EQ(outExtended.Radius, HUGE_VALL);
    try {
        X87Divide(1, 0);
        FAIL() << "no exception on the main thread";
    } catch (const EProcessorException& e) {
        EXPECT_EQ(e.Kind(), TTrapKind::ZeroDivide);
    }
    EXPECT_EQ(ReadX87ControlWord(), X87StartControlWord);
}

TEST(TrapsOnOtherThreads, SseDivisionByZeroCompletesAsIfMasked)
{
    constexpr uint32_t ZeroDivideMask = 0x0200;
    double quotient = 0;
    uint32_t mxcsrAfter = 0;
    std::thread worker([&] {
        WriteMXCSR(ReadMXCSR() & ~ZeroDivideMask);
        quotient = SseDivide(1.0, 0.0);
        mxcsrAfter = ReadMXCSR();
        WriteMXCSR(0x1F80);
    });
    worker.join();
    EXPECT_EQ(quotient, HUGE_VAL);
    EXPECT_EQ(mxcsrAfter & 0x1F80, 0x1F80u);
}

// The trap arrives at the FWAIT after an integer instruction that already
// ran: the store cannot be run again safely, so the process ends by SIGFPE
// as it would without a handler.
__attribute__((noinline)) double X87StoreThenOtherWork(long double a, int& counter)
{
    double d;
    asm volatile("fstpl %0\n\taddl $1, %1\n\tfwait" : "=m"(d), "+m"(counter) : "t"(a) : "st");
    return d;
}

// Neither that nor an integer division by zero can be completed masked.
TEST(TrapsOnOtherThreads, ATrapThatCannotBeCompletedEndsTheProcessBySigfpe)
{
    using TWork = void (*)();
    const TWork works[] = {
        [] {
            ResetX87Unit();
            int counter = 0;
            X87StoreThenOtherWork(1e4000L, counter);
        },
        [] { IntegerDivide(1, 0); },
    };
    for (TWork work : works) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            std::thread worker(work);
            worker.join();
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGFPE) << "status " << status;
    }
}

// A SIGFPE that no trap caused ends the process by the default action; a
// child process shows it. Today's handler would throw it as a trap.
TEST(TrapsFromSenders, SentSigfpeEndsTheProcessByTheDefaultAction)
{
    using TSend = void (*)();
    const TSend senders[] = {
        [] { raise(SIGFPE); },
        [] { kill(getpid(), SIGFPE); },
        [] { sigqueue(getpid(), SIGFPE, sigval{0}); },
    };
    for (TSend send : senders) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            try {
                send();
            } catch (...) {
                _exit(2);
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGFPE) << "status " << status;
    }
}
} // namespace
