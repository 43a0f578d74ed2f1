/*
 * Sets the global feature flags from CPUID answers that arrive through two function pointers, so
 * the same decoding serves the real processor or a substitute. Detection asks whether the
 * instruction exists, then checks the highest basic and extended leaf before reading feature bits.
 * An early return leaves the flags not yet reached as they were.
 */
#include "platform/CpuFeatures.h"

namespace r2p {

bool HasCMOV = false, HasMMX = false, HasSSE = false, HasSSE2 = false, Has3DNow = false, Has3DNowExt = false;

namespace {
constexpr uint64_t EflagsIdBit = 0x200000;
constexpr uint32_t FirstExtendedLeaf = 0x80000000u, ExtendedFeatureLeaf = 0x80000001u;
// Feature bits in EDX of leaf 1 and of the extended feature leaf.
constexpr int CmovBit = 15, MmxBit = 23, SseBit = 25, Sse2Bit = 26;
constexpr int ThreeDNowBit = 31, ThreeDNowExtBit = 30;
inline bool Bit(uint32_t value, int bit) { return (value >> bit) & 1u; }
} // namespace

bool ProcessorHasCpuId()
{
    uint64_t before, after;
    // Flips the ID bit, loads the flags and reads them back: the flip survives only where CPUID
    // exists. The final push and pop restore the original flags.
    asm volatile("pushfq\n\t"
                 "popq %0\n\t"
                 "movq %0, %1\n\t"
                 "xorq %2, %1\n\t"
                 "pushq %1\n\t"
                 "popfq\n\t"
                 "pushfq\n\t"
                 "popq %1\n\t"
                 "pushq %0\n\t"
                 "popfq"
                 : "=&r"(before), "=&r"(after)
                 : "r"(EflagsIdBit)
                 : "cc");
    return ((before ^ after) & EflagsIdBit) != 0;
}

TCpuIdResult ProcessorCpuId(uint32_t leaf)
{
    TCpuIdResult r;
    // ECX is zeroed because some leaves take a subleaf number there.
    asm volatile("cpuid" : "=a"(r.Eax), "=b"(r.Ebx), "=c"(r.Ecx), "=d"(r.Edx) : "a"(leaf), "c"(0));
    return r;
}

void DetectCPUFeatures(const TCpuIdSource& source)
{
    if (!source.HasCpuIdInstruction())
        return;
    if (source.CpuId(0).Eax == 0)
        return;
    const uint32_t edx1 = source.CpuId(1).Edx;
    HasCMOV = Bit(edx1, CmovBit);
    HasMMX = Bit(edx1, MmxBit);
    HasSSE = Bit(edx1, SseBit);
    HasSSE2 = Bit(edx1, Sse2Bit);
    if (source.CpuId(FirstExtendedLeaf).Eax < ExtendedFeatureLeaf)
        return;
    const uint32_t edx = source.CpuId(ExtendedFeatureLeaf).Edx;
    Has3DNow = Bit(edx, ThreeDNowBit);
    Has3DNowExt = Bit(edx, ThreeDNowExtBit);
}

void DetectCPUFeatures() { DetectCPUFeatures(TCpuIdSource{ProcessorHasCpuId, ProcessorCpuId}); }

} // namespace r2p
