// Pinning the calling thread to one processor, so that a benchmark is not
// moved between processors while it runs.
#pragma once

#include <string>

namespace r2p {

struct TPinResult {
    bool Pinned = false;
    int Error = 0;       // errno of the refusal; 0 when pinned
    std::string Message; // empty when pinned, else "pinning to CPU N failed: <reason>"
};

// Restricts the calling thread to processor `cpu` (sched_setaffinity on the
// thread). A negative or out-of-range number, or a processor outside the
// thread's allowed set, fails with EINVAL and leaves the affinity unchanged.
TPinResult PinCallingThreadToCpu(int cpu);

} // namespace r2p
