// The one long-lived thread on which a program's commands run, one after
// another: the x87 control word and MXCSR that selections set, the
// process-wide default word a trap puts back, and the priority that the
// batch commands raise all belong to a thread, so every command that
// depends on them runs on this one. It starts with the floating-point
// state of the thread that creates it, with trapped exceptions enabled as
// on the main thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace r2p {

class TCommandThread {
public:
    TCommandThread();
    // Runs the tasks posted so far, then ends the thread.
    ~TCommandThread();
    TCommandThread(const TCommandThread&) = delete;
    TCommandThread& operator=(const TCommandThread&) = delete;

    // Queues a task; the tasks run in the order they were posted. A task
    // must not let an exception escape (the thread ends the program then,
    // as an escaping exception ends any thread).
    void Post(std::function<void()> task);
    // Runs a task on the thread and waits for it (from another thread; a
    // task that needs the caller's thread meanwhile must be posted instead).
    void RunAndWait(const std::function<void()>& task);
    // Whether the calling thread is this one.
    bool IsCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void Serve();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool ending_ = false;
    std::thread thread_;
};

} // namespace r2p
