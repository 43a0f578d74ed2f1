#include "platform/ThreadUsage.h"

#include "platform/Counter.h"

#include <sys/resource.h>
#include <time.h>

namespace r2p {

// The CPU time from the thread's CPU clock, to the nanosecond: getrusage's
// user and system times are the scheduler's tick samples scaled to that
// clock and kept from going back, so that over a run of a few milliseconds
// their sum can stand still (0 for a busy run) and over a longer one lag or
// catch up by a tick, which would move a run's CPU share by several per cent.
bool ReadSystemThreadUsage(TThreadUsage& usage)
{
    timespec cpu{};
    rusage r{};
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu) != 0 || getrusage(RUSAGE_THREAD, &r) != 0)
        return false;
    usage.CpuNanoseconds = static_cast<int64_t>(cpu.tv_sec) * NanosecondsPerSecond + static_cast<int64_t>(cpu.tv_nsec);
    usage.InvoluntarySwitches = r.ru_nivcsw;
    return true;
}

std::function<bool(TThreadUsage&)>& BenchThreadUsage()
{
    static std::function<bool(TThreadUsage&)> reader = ReadSystemThreadUsage;
    return reader;
}

} // namespace r2p
