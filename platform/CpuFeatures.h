// Processor feature flags, set once at window creation.
#pragma once

#include <cstdint>

namespace r2p {

extern bool HasCMOV, HasMMX, HasSSE, HasSSE2, Has3DNow, Has3DNowExt;

struct TCpuIdResult {
    uint32_t Eax, Ebx, Ecx, Edx;
};

// The processor's own answers; replaced in tests to model other processors.
struct TCpuIdSource {
    bool (*HasCpuIdInstruction)();
    TCpuIdResult (*CpuId)(uint32_t leaf);
};

bool ProcessorHasCpuId();              // EFLAGS ID-bit test
TCpuIdResult ProcessorCpuId(uint32_t leaf);

void DetectCPUFeatures();
void DetectCPUFeatures(const TCpuIdSource& source);

} // namespace r2p
