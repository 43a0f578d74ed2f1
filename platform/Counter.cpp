/*
 * Reads CLOCK_MONOTONIC as a plain count of nanoseconds, so the frequency is a constant;
 * BenchCounter hands out one shared, replaceable counter.
 */
#include "platform/Counter.h"

#include <time.h>

namespace r2p {

TCounter SystemCounter()
{
    return TCounter{
        [](int64_t& f) {
            f = NanosecondsPerSecond;
            return true;
        },
        [](int64_t& count) {
            timespec ts;
            if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
                return false;
            // 2 s and 5 ns give 2000000005.
            count = static_cast<int64_t>(ts.tv_sec) * NanosecondsPerSecond + ts.tv_nsec;
            return true;
        },
    };
}

TCounter& BenchCounter()
{
    static TCounter counter = SystemCounter();
    return counter;
}

} // namespace r2p
