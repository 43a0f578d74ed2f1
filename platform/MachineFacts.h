// What the system says about the machine a measurement runs on: the
// processor (CPUID and /proc/cpuinfo), one processor's frequency governor
// and clock (/sys), the kernel, the host and the load. A fact the system
// does not give is "unknown" (an empty optional for numbers).
#pragma once

#include "platform/CpuFeatures.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace r2p {

inline constexpr const char* UnknownFact = "unknown";

struct TCpuSignature {
    int Family = 0, Model = 0, Stepping = 0; // as displayed: extended family and model folded in
};

struct TMachineFacts {
    std::string HostName = UnknownFact, KernelRelease = UnknownFact;
    std::string CpuModel = UnknownFact;
    TCpuSignature Signature;
    std::string Microcode = UnknownFact;
    int LogicalCpus = 0;
    int Cpu = -1;                          // the processor the governor and clock are of; -1: unknown
    std::string Governor = UnknownFact;
    std::optional<double> Megahertz;       // its current clock
    bool Hypervisor = false;               // CPUID's hypervisor-present bit
    std::string HypervisorVendor;          // CPUID's vendor leaf; empty without a hypervisor
    std::optional<std::array<double, 3>> LoadAverage; // 1, 5 and 15 minutes
};

// The facts now, for processor `cpu` (the one this thread runs on when -1).
TMachineFacts ReadMachineFacts(int cpu = -1);

// The pieces, on given CPUID answers and file text.
TCpuSignature CpuSignatureOf(uint32_t leaf1Eax);
// The processor brand string of leaves 0x80000002 to 0x80000004, spaces
// trimmed; empty when the processor has no such leaves.
std::string CpuBrandString(const TCpuIdSource& source);
bool HypervisorPresent(const TCpuIdSource& source);
// The twelve characters of leaf 0x40000000 ("KVMKVMKVM"), trailing NULs
// dropped; empty without a hypervisor.
std::string HypervisorVendorOf(const TCpuIdSource& source);
// The value of a field ("model name", "microcode") in the block of the given
// processor in /proc/cpuinfo's text; empty when it is not there.
std::string CpuInfoField(const std::string& cpuinfo, int processor, const std::string& field);

} // namespace r2p
