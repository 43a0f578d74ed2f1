// What the system accounts to the calling thread: its own CPU time and how
// often it was switched out against its will. A run whose thread was
// preempted, or got less CPU than wall time, shared its processor.
#pragma once

#include <cstdint>
#include <functional>

namespace r2p {

struct TThreadUsage {
    int64_t CpuNanoseconds = 0;       // the CPU time of the thread, user plus system
    int64_t InvoluntarySwitches = 0;  // context switches forced on it
};

// The thread's CPU clock (CLOCK_THREAD_CPUTIME_ID) and its involuntary
// switches (getrusage(RUSAGE_THREAD)); false when either call fails.
bool ReadSystemThreadUsage(TThreadUsage& usage);

// The reader the timing engine uses; starts as ReadSystemThreadUsage. Tests
// replace it to inject chosen usages.
std::function<bool(TThreadUsage&)>& BenchThreadUsage();

} // namespace r2p
