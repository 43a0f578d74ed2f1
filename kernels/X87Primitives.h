// One-instruction x87 primitives for the high-level kernels and the tests.
// Written as inline asm so that the compiler neither folds them at build time
// nor replaces them with library calls: they run under the control word in
// force, exactly like the instruction sequences.
#pragma once

#include "kernels/ComplexDataTypes.h"

#include <cstdint>
#include <cstring>

namespace r2p {

// The value of a record field widened to Extended. An Extended field is
// loaded with FLD m80 from its own ExtendedValueBytes: a copy of the whole long double
// (as passing it by value does) would also read the 6 bytes after it, which
// carry no value and may lie on an unreadable page at the end of a record.
struct TExtendedValueBytes {
    unsigned char Bytes[ExtendedValueBytes];
};
inline long double FieldValue(const long double& field)
{
    long double v;
    asm("fldt %1" : "=t"(v) : "m"(*reinterpret_cast<const TExtendedValueBytes*>(&field)));
    return v;
}
inline long double FieldValue(double field) { return field; }
inline long double FieldValue(float field) { return field; }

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

// Raises any exception left pending by an earlier store. Only for code
// without a try of its own around it (the kernels): see
// RaisePendingX87Exception for callers.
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

// Builds an Extended value from its sign-and-exponent word and significand.
inline long double ExtendedFromBits(unsigned signExponent, unsigned long long significand)
{
    unsigned char bytes[sizeof(long double)] = {};
    std::memcpy(bytes, &significand, 8);
    const uint16_t se = static_cast<uint16_t>(signExponent);
    std::memcpy(bytes + 8, &se, 2);
    long double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Rounds an x87 intermediate to Double under the rounding control, as
// storing it in a Double variable does (the volatile keeps the store).
inline double HeldAsDouble(long double v)
{
    volatile double held = static_cast<double>(v);
    return held;
}

// FISTP to a 64-bit integer: rounds under the rounding control in force.
inline int64_t X87RoundToInt64(long double v)
{
    int64_t result;
    asm volatile("fistpll %0\n\tfwait" : "=m"(result) : "t"(v) : "st");
    return result;
}

} // namespace r2p
