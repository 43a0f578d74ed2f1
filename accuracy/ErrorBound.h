// Bounds on a kernel's error, judged on one call's records: the continuous
// error of accuracy/WorstCaseSearch.h, |result - exact| / ulp(exact) in the
// record's format against the exact value (GNU MPFR), so that a correctly
// rounded result is within 0.5 ulps and a result one step off beyond it.
#pragma once

#include "kernels/Catalogue.h"

#include <optional>
#include <string>

namespace r2p {

struct TUlpBounds {
    std::optional<double> Radius, Angle;
    bool Any() const { return Radius || Angle; }
};

// The fields of an input's and output's records whose error goes beyond
// their bound, each with its error, the bound, the returned value (bits and
// decimal) and the exact one: "Radius error 1.5 ulps beyond the bound of 1
// (returned 0x4014000000000001 (5.000000000000001), exact 5)"; empty when
// every field is within its bound.
std::string ErrorBeyondBounds(TPrecision precision, const TUlpBounds& bounds, const unsigned char* rectRecord,
                              const unsigned char* polarRecord);

} // namespace r2p
