// What differs between the three precisions for code written once for all:
// record types, field type, current-kernel slot.
#pragma once

#include "kernels/Catalogue.h"

#include <type_traits>
#include <utility>

namespace r2p {

// The members every precision's traits have, from its record types, its
// current-kernel slot.
template <class TRectType, class TPolarType, auto& SlotVariable>
struct TPrecisionTraitsOf {
    using TRect = TRectType;
    using TPolar = TPolarType;
    using TField = decltype(TRect::X);
    using TFunction = std::remove_reference_t<decltype(SlotVariable)>;
    static TFunction& Slot() { return SlotVariable; }
};

template <TPrecision P>
struct TPrecisionTraits;

template <>
struct TPrecisionTraits<TPrecision::Extended>
    : TPrecisionTraitsOf<TComplexRectExtended, TComplexPolarExtended, RectToPolExtendedFunction> {};
template <>
struct TPrecisionTraits<TPrecision::Double>
    : TPrecisionTraitsOf<TComplexRectDouble, TComplexPolarDouble, RectToPolDoubleFunction> {};
template <>
struct TPrecisionTraits<TPrecision::Single>
    : TPrecisionTraitsOf<TComplexRectSingle, TComplexPolarSingle, RectToPolSingleFunction> {};

// A precision as a type, so that a generic lambda can take it as a template
// parameter: [&]<TPrecision P>(TPrecisionTag<P>) { ... TPrecisionTraits<P> ... }.
template <TPrecision P>
using TPrecisionTag = std::integral_constant<TPrecision, P>;

// Runs f on the tag of a precision and returns what it returns; each branch
// must return the same type. The one place where a precision value becomes
// code written for that precision.
template <class F>
decltype(auto) DispatchPrecision(TPrecision precision, F&& f)
{
    switch (precision) {
    case TPrecision::Double: return std::forward<F>(f)(TPrecisionTag<TPrecision::Double>{});
    case TPrecision::Single: return std::forward<F>(f)(TPrecisionTag<TPrecision::Single>{});
    case TPrecision::Extended: break;
    }
    return std::forward<F>(f)(TPrecisionTag<TPrecision::Extended>{});
}

static_assert(std::is_same_v<TPrecisionTraits<TPrecision::Extended>::TField, long double>);
static_assert(std::is_same_v<TPrecisionTraits<TPrecision::Double>::TFunction, TRectToPolDoubleFunction>);
static_assert(std::is_same_v<TPrecisionTraits<TPrecision::Single>::TField, float>);

} // namespace r2p
