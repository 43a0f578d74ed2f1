// Raising the calling thread's scheduling priority two steps above normal.
#pragma once

#include <functional>

namespace r2p {

enum class TPriorityRaise {
    Raised,           // the thread now runs two steps above normal
    PermissionDenied, // the system refused for lack of permission
    Failed,           // any other failure
};

// On Linux: the thread's nice value two below the one it had at the first
// call (the level stays the same on later calls, like an absolute priority).
TPriorityRaise RaiseThreadPriorityTwoSteps();

// Gives a process (a worker about to be timed) the calling thread's nice
// value, so that it is timed at the priority the program runs at; false
// when the system refused (the process keeps the one it inherited).
bool ShareThreadPriorityWith(int pid);

} // namespace r2p
