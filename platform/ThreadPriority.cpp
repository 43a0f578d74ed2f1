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

} // namespace r2p
