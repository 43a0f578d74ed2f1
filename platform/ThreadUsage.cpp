#include "platform/ThreadUsage.h"

#include "platform/Counter.h"

#include <sys/resource.h>

namespace {
constexpr int64_t NanosecondsPerMicrosecond = 1000;

int64_t Nanoseconds(const timeval& t)
{
    return static_cast<int64_t>(t.tv_sec) * NanosecondsPerSecond + static_cast<int64_t>(t.tv_usec) * NanosecondsPerMicrosecond;
}
} // namespace

bool ReadSystemThreadUsage(TThreadUsage& usage)
{
    rusage r{};
    if (getrusage(RUSAGE_THREAD, &r) != 0)
        return false;
    usage.CpuNanoseconds = Nanoseconds(r.ru_utime) + Nanoseconds(r.ru_stime);
    usage.InvoluntarySwitches = r.ru_nivcsw;
    return true;
}

std::function<bool(TThreadUsage&)>& BenchThreadUsage()
{
    static std::function<bool(TThreadUsage&)> reader = ReadSystemThreadUsage;
    return reader;
}
