// What differs between the three precisions for code written once for all:
// record types, field type, current-kernel slot, catalogue.
#pragma once

#include "kernels/Catalogue.h"

#include <type_traits>
#include <utility>

template <TPrecision P>
struct TPrecisionTraits;

template <>
struct TPrecisionTraits<TPrecision::Extended> {
    using TRect = TComplexRectExtended;
    using TPolar = TComplexPolarExtended;
    using TField = long double;
    using TFunction = TRectToPolExtendedFunction;
    static TFunction& Slot() { return RectToPolExtendedFunction; }
    static auto Catalogue() { return ExtendedCatalogue(); }
};

template <>
struct TPrecisionTraits<TPrecision::Double> {
    using TRect = TComplexRectDouble;
    using TPolar = TComplexPolarDouble;
    using TField = double;
    using TFunction = TRectToPolDoubleFunction;
    static TFunction& Slot() { return RectToPolDoubleFunction; }
    static auto Catalogue() { return DoubleCatalogue(); }
};

template <>
struct TPrecisionTraits<TPrecision::Single> {
    using TRect = TComplexRectSingle;
    using TPolar = TComplexPolarSingle;
    using TField = float;
    using TFunction = TRectToPolSingleFunction;
    static TFunction& Slot() { return RectToPolSingleFunction; }
    static auto Catalogue() { return SingleCatalogue(); }
};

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
