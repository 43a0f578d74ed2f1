// The kernel contract, checked property by property on any kernel of the
// catalogue, built-in or loaded from a library. The probes' calls run
// through kernel runners (a worker process for a loaded kernel), which
// report facts only; every property is judged here.
#pragma once

#include "kernels/Catalogue.h"
#include "kernels/KernelRunner.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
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

// The property of a kernel with an array entry (ABI version 2), reported
// after the others for such a kernel only: the array entry gives the
// one-point kernel's bits on the same points for every n from 0 to
// MaxArrayCheckCount, at aligned and unaligned addresses, writes nothing
// past its n records (nor the gap bytes of Extended records) and keeps the
// control word and the MXCSR.
inline constexpr const char* ArrayEntryProperty = "array entry gives the kernel's bits";
inline constexpr std::size_t MaxArrayCheckCount = 17;

// How long a probe may run unless the caller says otherwise.
inline constexpr std::chrono::milliseconds DefaultProbeTimeLimit{3000};

// Makes a session of the kernel for one probe: each probe calls the kernel
// in a session of its own, so that a crash or a hang in one probe is that
// probe's result and the next starts afresh.
using TKernelRunnerFactory = std::function<std::unique_ptr<TKernelRunner>()>;

// A bound on the kernel's results, a property of the check beside the
// contract's: the check calls the kernel on its ordinary points in all four
// quadrants under the start-up control word (X87StartControlWord) and the
// default MXCSR, and the judge says of each call's records whether its
// results lie beyond the bound (the detail, without the input, which the
// check adds) or not (empty). The judge is the caller's: the error against
// the exact values is not this library's to compute.
struct TResultBound {
    std::string Property;
    std::function<std::string(const unsigned char* rectRecord, const unsigned char* polarRecord)> Judge;
};

// Checks the kernel at a list index of a precision. Each probe sends its
// calls (records placed where a slip shows: among marker bytes, against
// pages that may not be touched, at odd addresses) to a session from
// sessions, and the property is judged here from the calls' facts; with no
// sessions given, the catalogue entry is called in this process. timeLimit
// is the time sessions give a probe's calls (a probe that runs longer is
// reported as "did not return"). A bound, when given, is the last property,
// judged on calls of its own session.
TContractResult CheckKernelContract(const TCatalogue& catalogue, TPrecision precision, int index,
                                    std::chrono::milliseconds timeLimit = DefaultProbeTimeLimit,
                                    const TKernelRunnerFactory& sessions = nullptr,
                                    const std::optional<TResultBound>& bound = std::nullopt);

} // namespace r2p
