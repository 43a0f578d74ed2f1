// What differs between the three precisions for code written once for all:
// record types, field type, current-kernel slot, catalogue.
#pragma once

#include "kernels/Catalogue.h"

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
