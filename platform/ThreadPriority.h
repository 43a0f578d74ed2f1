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

} // namespace r2p
