// The kernel contract, checked property by property on any kernel of the
// catalogue, built-in or loaded from a library. Each probe runs in a child
// process of its own, so that a kernel that crashes or never returns is
// reported on that probe and the check goes on.
#pragma once

#include "kernels/Catalogue.h"

#include <chrono>
#include <string>
#include <vector>

namespace r2p {

enum class TProbeStatus { Held, Broken, Crashed, DidNotReturn };
// "held", "broken", "crashed", "did not return".
const char* ProbeStatusText(TProbeStatus status);

struct TPropertyResult {
    std::string Property;  // e.g. "stack empty on return"
    TProbeStatus Status = TProbeStatus::Held;
    std::string Detail;    // what broke it and on which input; empty when held
};

struct TContractResult {
    std::string Kernel;
    TPrecision Precision = TPrecision::Extended;
    std::vector<TPropertyResult> Properties;
    bool AllHeld() const;
};

// The property names, in the order the check reports them.
inline constexpr const char* ContractProperties[] = {
    "returns under every control word",
    "stack empty on return",
    "control word and MXCSR kept",
    "writes only Radius and Angle",
    "reads only X and Y",
    "any record address",
    "trap reaches the caller",
};

// How long a probe may run unless the caller says otherwise.
inline constexpr std::chrono::milliseconds DefaultProbeTimeLimit{3000};

// Checks the kernel at a list index of a precision. timeLimit bounds each
// probe; a probe that runs longer is reported as "did not return".
TContractResult CheckKernelContract(TPrecision precision, int index,
                                    std::chrono::milliseconds timeLimit = DefaultProbeTimeLimit);

} // namespace r2p
