#include "platform/CpuFeatures.h"

bool HasCMOV = false, HasMMX = false, HasSSE = false, HasSSE2 = false, Has3DNow = false, Has3DNowExt = false;

namespace {
constexpr uint64_t EflagsIdBit = 0x200000;
constexpr uint32_t FirstExtendedLeaf = 0x80000000u, ExtendedFeatureLeaf = 0x80000001u;
inline bool Bit(uint32_t value, int bit) { return (value >> bit) & 1u; }
} // namespace

bool ProcessorHasCpuId()
{
    uint64_t before, after;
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
    asm volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(0));
    return r;
}

void DetectCPUFeatures(const TCpuIdSource& source)
{
    if (!source.HasCpuIdInstruction())
        return;
    if (source.CpuId(0).eax == 0)
        return;
    const uint32_t edx1 = source.CpuId(1).edx;
    HasCMOV = Bit(edx1, 15);
    HasMMX = Bit(edx1, 23);
    HasSSE = Bit(edx1, 25);
    HasSSE2 = Bit(edx1, 26);
    if (source.CpuId(FirstExtendedLeaf).eax < ExtendedFeatureLeaf)
        return;
    const uint32_t edx = source.CpuId(ExtendedFeatureLeaf).edx;
    Has3DNow = Bit(edx, 31);
    Has3DNowExt = Bit(edx, 30);
}

void DetectCPUFeatures() { DetectCPUFeatures(TCpuIdSource{ProcessorHasCpuId, ProcessorCpuId}); }
