// Complex records in rectangular and polar form, with the byte layout that the
// x87 instruction sequences address: Extended fields in 16-byte slots of which
// the first 10 bytes carry the value, Double and Single fields packed.
#pragma once

#include <cstddef>
#include <type_traits>

namespace r2p {

struct TComplexRectExtended {
    long double X;
    long double Y;
};
struct TComplexPolarExtended {
    long double Radius;
    long double Angle;
};
struct TComplexRectDouble {
    double X;
    double Y;
};
struct TComplexPolarDouble {
    double Radius;
    double Angle;
};
struct TComplexRectSingle {
    float X;
    float Y;
};
struct TComplexPolarSingle {
    float Radius;
    float Angle;
};

static_assert(sizeof(long double) == 16, "long double must be the x87 extended type in a 16-byte slot");
static_assert(sizeof(TComplexRectExtended) == 32 && offsetof(TComplexRectExtended, X) == 0 &&
              offsetof(TComplexRectExtended, Y) == 16);
static_assert(sizeof(TComplexPolarExtended) == 32 && offsetof(TComplexPolarExtended, Radius) == 0 &&
              offsetof(TComplexPolarExtended, Angle) == 16);
static_assert(sizeof(TComplexRectDouble) == 16 && offsetof(TComplexRectDouble, Y) == 8);
static_assert(sizeof(TComplexPolarDouble) == 16 && offsetof(TComplexPolarDouble, Angle) == 8);
static_assert(sizeof(TComplexRectSingle) == 8 && offsetof(TComplexRectSingle, Y) == 4);
static_assert(sizeof(TComplexPolarSingle) == 8 && offsetof(TComplexPolarSingle, Angle) == 4);

// Bytes of an Extended field that carry its value (the x87 80-bit format);
// the 6 bytes after them in its 16-byte slot carry none. Kernel libraries see
// the same number as R2P_EXTENDED_VALUE_BYTES (checked in KernelLibrary.cpp).
inline constexpr std::size_t ExtendedValueBytes = 10;
// Bytes of a record field of the type that carry its value: a Double or
// Single field is all value.
template <class TField>
inline constexpr std::size_t FieldValueBytes = std::is_same_v<TField, long double> ? ExtendedValueBytes : sizeof(TField);

using TRectToPolExtendedFunction = void (*)(const TComplexRectExtended&, TComplexPolarExtended&);
using TRectToPolDoubleFunction = void (*)(const TComplexRectDouble&, TComplexPolarDouble&);
using TRectToPolSingleFunction = void (*)(const TComplexRectSingle&, TComplexPolarSingle&);

} // namespace r2p
