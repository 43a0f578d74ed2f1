// SIGINT, SIGTERM and SIGHUP, the signals that ask a program to end. The
// window takes them on one thread through a descriptor (signalfd), since
// its libraries start threads of their own (Qt starts about nine): a signal
// blocked only in the main thread would still be taken, with its default
// action, by any of them, in the middle of a save. The command line, which
// has one thread, takes them with a handler that asks its runs to stop.
#pragma once

#include <csignal>
#include <functional>
#include <string>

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

// The exit status a shell gives a process that this signal ended: 128 + it.
int ExitStatusOfSignal(int signal);
// "SIGINT", "SIGTERM", "SIGHUP"; "signal N" for another.
std::string TerminationSignalName(int signal);

// SIGINT, SIGTERM and SIGHUP taken by a handler while the object lives, for
// a program of one thread that works in steps (a kernel's run) and can stop
// between two: the first signal asks the work to stop, and the handler says
// so on standard error at once, since the step running may last a while; a
// second one of the same kind ends the process by its default action. A
// signal whose action is "ignore" when the object is made (nohup, a
// background job of a shell) stays ignored. One object at a time.
//
// A child forked meanwhile (a contract probe) inherits the handler: a signal
// that reaches it too (Ctrl-C goes to the terminal's whole foreground group)
// lets it finish its step instead of ending it as a crash; it says nothing.
class TStopOnSignals {
public:
    // What a blocking call that a signal interrupts does: start again (the
    // step goes on), or end with EINTR (for a step that may wait for input
    // without end: the read then ends, and the work with it).
    enum class TBlockingCalls { Restarted, Interrupted };
    // noteOf(signal): the line written on standard error when that signal
    // is the first. Raises std::system_error when the system refuses.
    TStopOnSignals(const std::function<std::string(int signal)>& noteOf, TBlockingCalls calls);
    // Gives the three signals their earlier actions back.
    ~TStopOnSignals();
    TStopOnSignals(const TStopOnSignals&) = delete;
    TStopOnSignals& operator=(const TStopOnSignals&) = delete;

    // The first signal taken; 0 while none came.
    int Signal() const;
    bool Requested() const { return Signal() != 0; }

private:
    void Restore();
    static constexpr int Count = 3;
    std::string notes_[Count];
    struct sigaction saved_[Count];
    bool installed_[Count] = {};
};

} // namespace r2p
