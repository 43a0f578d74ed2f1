// The kernel contract, checked property by property on any kernel of the
// catalogue, built-in or loaded from a library. Each probe runs in a child
// process of its own, so that a kernel that crashes or never returns is
// reported on that probe and the check goes on.
#pragma once

#include "kernels/Catalogue.h"
#include "platform/ChildProcess.h"

#include <chrono>
#include <functional>
#include <memory>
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
// spawner, when given, starts probe i's child itself (a loaded kernel's
// worker, which runs RunContractProbeHere); otherwise each probe is a fork
// of this process.
using TProbeSpawner = std::function<std::unique_ptr<TWatchedChild>(std::size_t probe)>;
TContractResult CheckKernelContract(TPrecision precision, int index,
                                    std::chrono::milliseconds timeLimit = DefaultProbeTimeLimit,
                                    const TProbeSpawner& spawner = nullptr);

// In a probe's own process: runs probe number `probe` (in ContractProperties
// order) on the kernel at the list index, writes its lines to `messages`
// and ends the process.
[[noreturn]] void RunContractProbeHere(TPrecision precision, int index, std::size_t probe, int messages);

} // namespace r2p
