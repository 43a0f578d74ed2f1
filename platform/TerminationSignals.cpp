#include "platform/TerminationSignals.h"

#include <cerrno>
#include <cstdlib>
#include <iterator>
#include <string>
#include <pthread.h>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

namespace r2p {

namespace {
constexpr int ExitStatusOffsetOfSignals = 128; // the shell's convention
constexpr int StopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What the handler of TStopOnSignals reads and writes: the first signal, a
// bit (1 << signal) for each kind taken, the process that says the note, and
// the notes by the signal's place in StopSignals.
volatile std::sig_atomic_t FirstStopSignal = 0;
volatile std::sig_atomic_t StopSignalsTaken = 0;
volatile std::sig_atomic_t StopNoteProcess = 0;
const char* StopNotes[std::size(StopSignals)] = {};
std::size_t StopNoteBytes[std::size(StopSignals)] = {};

// Only async-signal-safe calls: write, getpid, and for the second signal of
// a kind those of EndProcessBySignal.
void TakeStopSignal(int signal)
{
    const int bit = 1 << signal;
    if ((StopSignalsTaken & bit) != 0)
        EndProcessBySignal(signal);
    StopSignalsTaken = StopSignalsTaken | bit;
    if (FirstStopSignal != 0)
        return;
    FirstStopSignal = signal;
    if (getpid() != StopNoteProcess)
        return;
    const int savedErrno = errno;
    for (std::size_t i = 0; i < std::size(StopSignals); ++i) {
        if (StopSignals[i] != signal || StopNotes[i] == nullptr)
            continue;
        const char* p = StopNotes[i];
        std::size_t left = StopNoteBytes[i];
        // A failed write loses the note only; the stop still holds.
        while (left > 0) {
            const ssize_t n = write(STDERR_FILENO, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            p += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    errno = savedErrno;
}
} // namespace

TTerminationSignals::TTerminationSignals()
{
    sigemptyset(&taken_);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action;
        if (sigaction(signal, nullptr, &action) != 0)
            throw std::system_error(errno, std::generic_category(), "sigaction");
        if (action.sa_handler != SIG_IGN)
            sigaddset(&taken_, signal);
    }
    if (const int error = pthread_sigmask(SIG_BLOCK, &taken_, nullptr); error != 0)
        throw std::system_error(error, std::generic_category(), "pthread_sigmask");
    fd_ = signalfd(-1, &taken_, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ < 0)
        throw std::system_error(errno, std::generic_category(), "signalfd");
}

TTerminationSignals::~TTerminationSignals()
{
    close(fd_);
}

int TTerminationSignals::TakePending()
{
    signalfd_siginfo info;
    while (true) {
        const ssize_t n = read(fd_, &info, sizeof info);
        if (n == static_cast<ssize_t>(sizeof info))
            return static_cast<int>(info.ssi_signo);
        if (n < 0 && errno == EINTR)
            continue;
        return 0; // EAGAIN: none pending
    }
}

void EndProcessBySignal(int signal)
{
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    // Reached only if the default action does not end the process.
    _exit(ExitStatusOffsetOfSignals + signal);
}

int ExitStatusOfSignal(int signal)
{
    return ExitStatusOffsetOfSignals + signal;
}

std::string TerminationSignalName(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(signal);
    }
}

TStopOnSignals::TStopOnSignals(const std::function<std::string(int signal)>& noteOf, TBlockingCalls calls)
{
    static_assert(std::size(StopSignals) == Count);
    FirstStopSignal = 0;
    StopSignalsTaken = 0;
    StopNoteProcess = getpid();
    for (int i = 0; i < Count; ++i) {
        notes_[i] = noteOf(StopSignals[i]);
        StopNotes[i] = notes_[i].data();
        StopNoteBytes[i] = notes_[i].size();
    }
    struct sigaction take {};
    take.sa_handler = TakeStopSignal;
    take.sa_flags = calls == TBlockingCalls::Restarted ? SA_RESTART : 0;
    // One handler at a time: a second signal waits until the first is noted.
    sigemptyset(&take.sa_mask);
    for (int signal : StopSignals)
        sigaddset(&take.sa_mask, signal);
    for (int i = 0; i < Count; ++i) {
        const int signal = StopSignals[i];
        if (sigaction(signal, nullptr, &saved_[i]) != 0 ||
            (saved_[i].sa_handler != SIG_IGN && sigaction(signal, &take, nullptr) != 0)) {
            const int error = errno;
            Restore();
            throw std::system_error(error, std::generic_category(), "sigaction");
        }
        installed_[i] = saved_[i].sa_handler != SIG_IGN;
    }
}

TStopOnSignals::~TStopOnSignals()
{
    Restore();
}

void TStopOnSignals::Restore()
{
    // sigaction fails only for a bad signal number or action, which these are not.
    for (int i = 0; i < Count; ++i) {
        if (installed_[i])
            sigaction(StopSignals[i], &saved_[i], nullptr);
        installed_[i] = false;
        StopNotes[i] = nullptr;
    }
}

int TStopOnSignals::Signal() const
{
    return FirstStopSignal;
}

} // namespace r2p
