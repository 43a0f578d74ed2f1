#include "core/CommandThread.h"

#include "platform/FloatEnvironment.h"
#include "platform/FpuTraps.h"

namespace r2p {

TCommandThread::TCommandThread()
{
    const uint16_t word = ReadX87ControlWord();
    const uint32_t mxcsr = ReadMXCSR();
    thread_ = std::thread([this, word, mxcsr] {
        LoadX87ControlWord(word);
        WriteMXCSR(mxcsr);
        EnableTrappedExceptionsOnThisThread();
        Serve();
    });
}

TCommandThread::~TCommandThread()
{
    {
        const std::lock_guard lock(mutex_);
        ending_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

void TCommandThread::Post(std::function<void()> task)
{
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void TCommandThread::RunAndWait(const std::function<void()>& task)
{
    if (IsCurrent()) {
        task();
        return;
    }
    std::mutex doneLock;
    std::condition_variable doneWake;
    bool done = false;
    Post([&] {
        task();
        const std::lock_guard lock(doneLock);
        done = true;
        doneWake.notify_one();
    });
    std::unique_lock lock(doneLock);
    doneWake.wait(lock, [&] { return done; });
}

void TCommandThread::Serve()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return ending_ || !tasks_.empty(); });
            if (tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

} // namespace r2p
