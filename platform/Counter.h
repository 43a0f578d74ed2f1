// The high-resolution counter of the timing engine: a monotonic clock read in
// nanoseconds, with its frequency in counts per second. Tests replace the two
// functions to inject failures, wrapped readings and chosen counts.
#pragma once

#include <cstdint>
#include <functional>

namespace r2p {

inline constexpr int64_t NanosecondsPerSecond = 1000000000;

struct TCounter {
    std::function<bool(int64_t& countsPerSecond)> QueryFrequency;
    std::function<bool(int64_t& count)> QueryCounter;
};

// The counter in use; starts as the system's monotonic clock.
TCounter& BenchCounter();
TCounter SystemCounter();

} // namespace r2p
