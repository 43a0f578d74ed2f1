/*
 * Restricts the calling thread to one CPU and returns a refusal as errno with text.
 */
#include "platform/CpuAffinity.h"

#include <cerrno>
#include <cstring>
#include <sched.h>

namespace r2p {

TPinResult PinCallingThreadToCpu(int cpu)
{
    TPinResult result;
    // Stands when the range check fails, as no system call has then set errno.
    int error = EINVAL;
    if (cpu >= 0 && cpu < CPU_SETSIZE) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(static_cast<std::size_t>(cpu), &set);
        // pid 0: the calling thread only, not the whole process.
        if (sched_setaffinity(0, sizeof set, &set) == 0) {
            result.Pinned = true;
            return result;
        }
        // Copied first, since building the message may change errno.
        error = errno;
    }
    result.Error = error;
    result.Message = "pinning to CPU " + std::to_string(cpu) + " failed: " + std::strerror(error);
    return result;
}

} // namespace r2p
