/*
 * Sets nice values through setpriority, which on Linux acts on a single thread when given its
 * thread id.
 */
#include "platform/ThreadPriority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace r2p {

namespace {
constexpr int StepsAboveNormal = 2;
}

TPriorityRaise RaiseThreadPriorityTwoSteps()
{
    const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    // Read once per process, so repeated calls don't add up: from nice 0, each call asks for -2.
    static int normalNice = [&] {
        errno = 0;
        const int n = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        return errno == 0 ? n : 0;
    }();
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), normalNice - StepsAboveNormal) == 0)
        return TPriorityRaise::Raised;
    if (errno == EACCES || errno == EPERM)
        return TPriorityRaise::PermissionDenied;
    return TPriorityRaise::Failed;
}

bool ShareThreadPriorityWith(int pid)
{
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure apart.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()));
    if (nice == -1 && errno != 0)
        return false;
    return setpriority(PRIO_PROCESS, static_cast<id_t>(pid), nice) == 0;
}

} // namespace r2p
