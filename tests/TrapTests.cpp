// Trapped x87 exceptions become C++ exceptions with the x87 unit reset to the
// last control word written and the MXCSR as it was.
#include "KernelTestSupport.h"

#include <gtest/gtest.h>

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
