// The thorough battery: the whole plane, beside the defined battery (whose
// sweeps look at positive X and Y only). Every quadrant and both axes with
// both signs of zero, X close to ±Y, the C standard's special values of
// atan2 and hypot, subnormal inputs and results, inputs whose squares
// overflow or underflow, the symmetries that hold exactly under round to
// nearest, and a sweep of all four quadrants against the correctly rounded
// reference (GNU MPFR) with the precision's tolerance. The kernel's calls go
// through a kernel runner (a worker for a loaded kernel); every property is
// judged here from the calls' facts.
#pragma once

#include "kernels/Catalogue.h"
#include "kernels/KernelRunner.h"

#include <cstdint>
#include <string>
#include <vector>

namespace r2p {

// The properties, in the order the battery reports them.
inline constexpr const char* ThoroughProperties[] = {
    "every quadrant and both axes",
    "X close to plus or minus Y",
    "special values of atan2 and hypot",
    "subnormal inputs and results",
    "squares that overflow or underflow",
    "symmetries under round to nearest",
    "four quadrants against the reference",
};

struct TThoroughProperty {
    std::string Property;
    bool Held = true;
    // Not judged: the symmetries hold only under round to nearest.
    bool NotApplicable = false;
    // What broke it, on which input, with the expected and the returned
    // value as hexadecimal bits and decimals; empty when it held.
    std::string Detail;
    // For a built-in kernel that is known not to meet the property: why.
    std::string KnownReason;
};

struct TThoroughResult {
    std::string Kernel;
    TPrecision Precision = TPrecision::Extended;
    std::vector<TThoroughProperty> Properties;
    bool AllHeld() const;
};

// The default number of random points of the last property.
inline constexpr int ThoroughSweepPoints = 2000;

// Runs the battery on a kernel's runner under the calling thread's control
// word and MXCSR; the random points come from the seed. A kernel that
// crashes or hangs in its worker raises EKernelFault.
TThoroughResult RunThoroughBattery(TKernelRunner& session, const std::string& kernel, uint64_t seed,
                                   int sweepPoints = ThoroughSweepPoints);

// Why a built-in kernel does not meet a property, or empty (a documented
// result of the built-in kernels, not a fault of the battery).
std::string KnownThoroughFailure(TPrecision precision, const std::string& kernel, const std::string& property);

} // namespace r2p
