#include "platform/TerminationSignals.h"

#include <cerrno>
#include <cstdlib>
#include <pthread.h>
#include <sys/signalfd.h>
#include <system_error>
#include <unistd.h>

namespace r2p {

namespace {
constexpr int ExitStatusOffsetOfSignals = 128; // the shell's convention
}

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

} // namespace r2p
