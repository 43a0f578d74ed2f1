// One-instruction x87 primitives for the high-level kernels and the tests.
// Written as inline asm so that the compiler neither folds them at build time
// nor replaces them with library calls: they run under the control word in
// force, exactly like the instruction sequences.
#pragma once

#include <cstdint>

inline long double X87Sqrt(long double v)
{
    asm("fsqrt" : "+t"(v));
    return v;
}

inline long double X87Abs(long double v)
{
    asm("fabs" : "+t"(v));
    return v;
}

// Raises any exception left pending by an earlier store.
inline void X87Wait() { asm volatile("fwait" : : : "memory"); }

// FCOM ST(1) with a in ST(0) and b in ST(1); returns the status word. Like
// every x87 comparison it signals invalid operation for any NaN operand.
inline uint16_t X87CompareStatus(long double a, long double b)
{
    uint16_t sw;
    asm volatile("fcom %%st(1)\n\tfnstsw %%ax" : "=a"(sw) : "t"(a), "u"(b));
    return sw;
}

inline constexpr uint16_t X87C0 = 0x0100, X87C2 = 0x0400, X87C3 = 0x4000;
