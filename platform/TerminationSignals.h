// SIGINT, SIGTERM and SIGHUP taken on one thread through a descriptor
// (signalfd), for a program whose libraries start threads of their own (Qt
// starts about nine): a signal blocked only in the main thread would still
// be taken, with its default action, by any of them, in the middle of a save.
#pragma once

#include <csignal>

namespace r2p {

class TTerminationSignals {
public:
    // Blocks the three signals in the calling thread, and so in every thread
    // it starts from now on, and opens a descriptor that reads them. Build
    // it in main before any library starts a thread. A signal whose action
    // is "ignore" when the program starts (nohup, a background job of a
    // shell) is left ignored. Raises std::system_error when the system
    // refuses.
    TTerminationSignals();
    ~TTerminationSignals();
    TTerminationSignals(const TTerminationSignals&) = delete;
    TTerminationSignals& operator=(const TTerminationSignals&) = delete;

    // Readable while a signal is pending; never blocks.
    int Descriptor() const { return fd_; }
    // Takes one pending signal and returns its number; 0 when none is.
    int TakePending();
    // The signals this object takes.
    const sigset_t& Taken() const { return taken_; }

private:
    int fd_ = -1;
    sigset_t taken_;
};

// Ends the process by the signal's default action, as if it had never been
// held back, so that the parent sees the signal in the exit status.
[[noreturn]] void EndProcessBySignal(int signal);

} // namespace r2p
