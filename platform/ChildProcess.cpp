#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace r2p {

namespace {
using TClock = std::chrono::steady_clock;
// How often a child whose pipe has closed is asked whether it has ended.
constexpr useconds_t ReapPollMicroseconds = 1000;
// The child's end of the message pipe.
constexpr int ChildMessageDescriptor = 3;

[[noreturn]] void Fail(int error, const char* what) { throw std::system_error(error, std::generic_category(), what); }

// posix_spawn's objects, destroyed whatever happens.
struct TSpawnObjects {
    posix_spawn_file_actions_t Actions;
    posix_spawnattr_t Attributes;
    TSpawnObjects()
    {
        if (const int e = posix_spawn_file_actions_init(&Actions))
            Fail(e, "posix_spawn_file_actions_init");
        if (const int e = posix_spawnattr_init(&Attributes)) {
            posix_spawn_file_actions_destroy(&Actions);
            Fail(e, "posix_spawnattr_init");
        }
    }
    ~TSpawnObjects()
    {
        posix_spawnattr_destroy(&Attributes);
        posix_spawn_file_actions_destroy(&Actions);
    }
};

void Check(int error, const char* what)
{
    if (error != 0)
        Fail(error, what);
}
} // namespace

std::string SignalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGKILL: return "SIGKILL";
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGPIPE: return "SIGPIPE";
    case SIGXCPU: return "SIGXCPU";
    case SIGSYS: return "SIGSYS";
    case SIGXFSZ: return "SIGXFSZ";
    default: return "signal " + std::to_string(sig);
    }
}

std::string DescribeChildEnd(const TChildEnd& end, std::chrono::milliseconds timeLimit)
{
    if (end.TimedOut)
        return "no answer within " + std::to_string(timeLimit.count()) + " ms";
    if (end.Signalled)
        return SignalName(end.Signal);
    return "exit status " + std::to_string(end.ExitStatus);
}

void EndWithParent(pid_t expectedParent)
{
    // prctl fails only for an invalid signal number.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have ended before the call: then nobody would send it.
    if (::getppid() != expectedParent)
        ::_exit(127);
}

TWatchedChild::TWatchedChild(const TStart& start)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        Fail(errno, "pipe2");
    messages_ = fds[0];
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(start.Program.c_str()));
    for (const std::string& a : start.Arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int spawned = 0;
    try {
        TSpawnObjects spawn;
        if (start.StandardInput >= 0)
            Check(posix_spawn_file_actions_adddup2(&spawn.Actions, start.StandardInput, STDIN_FILENO), "dup2");
        if (start.StandardOutput >= 0)
            Check(posix_spawn_file_actions_adddup2(&spawn.Actions, start.StandardOutput, STDOUT_FILENO), "dup2");
        if (start.StandardError >= 0)
            Check(posix_spawn_file_actions_adddup2(&spawn.Actions, start.StandardError, STDERR_FILENO), "dup2");
        Check(posix_spawn_file_actions_adddup2(&spawn.Actions, fds[1], ChildMessageDescriptor), "dup2");
        for (const auto& [from, to] : start.Descriptors)
            Check(posix_spawn_file_actions_adddup2(&spawn.Actions, from, to), "dup2");
        // The child starts with no signal blocked and the default action for
        // those a program commonly blocks or ignores (the window blocks the
        // ending signals in every thread and takes them on one).
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT})
            sigaddset(&defaults, sig);
        Check(posix_spawnattr_setsigmask(&spawn.Attributes, &none), "posix_spawnattr_setsigmask");
        Check(posix_spawnattr_setsigdefault(&spawn.Attributes, &defaults), "posix_spawnattr_setsigdefault");
        // A process group of its own, so that what the child starts (a
        // library's start-up code may fork) ends with it.
        Check(posix_spawnattr_setpgroup(&spawn.Attributes, 0), "posix_spawnattr_setpgroup");
        Check(posix_spawnattr_setflags(&spawn.Attributes,
                                       POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP),
              "posix_spawnattr_setflags");
        spawned = posix_spawn(&pid_, start.Program.c_str(), &spawn.Actions, &spawn.Attributes, argv.data(), environ);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    ownGroup_ = spawned == 0;
    if (spawned != 0) {
        ::close(fds[0]);
        messages_ = -1;
        pid_ = -1;
        Fail(spawned, ("cannot start " + start.Program).c_str());
    }
}

void TWatchedChild::Kill()
{
    // kill fails only when the child (or its whole group) has already ended.
    ::kill(ownGroup_ ? -pid_ : pid_, SIGKILL);
}

TWatchedChild::~TWatchedChild()
{
    if (!finished_ && pid_ > 0) {
        Kill();
        int status;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (messages_ >= 0)
        ::close(messages_);
}

std::optional<std::string> TWatchedChild::NextLine(std::chrono::milliseconds timeLimit)
{
    const auto deadline = TClock::now() + timeLimit;
    for (;;) {
        const std::size_t eol = buffer_.find('\n');
        if (eol != std::string::npos || buffer_.size() >= MaxLineBytes) {
            const std::size_t end = eol != std::string::npos ? eol : MaxLineBytes;
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, eol != std::string::npos ? end + 1 : end);
            return line;
        }
        if (messages_ < 0)
            return std::nullopt;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
        if (left <= 0) {
            timedOut_ = true;
            return std::nullopt;
        }
        pollfd p{messages_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left));
        if (ready <= 0)
            continue;  // interrupted, or the deadline (checked above)
        char chunk[65536];
        const ssize_t n = ::read(messages_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(messages_);
            messages_ = -1;
            // A last line without its line feed still counts.
            if (buffer_.empty())
                return std::nullopt;
            std::string line;
            line.swap(buffer_);
            return line;
        }
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

TChildEnd TWatchedChild::Finish(std::chrono::milliseconds timeLimit)
{
    TChildEnd end;
    if (messages_ >= 0) {
        ::close(messages_);
        messages_ = -1;
    }
    int status = 0;
    bool reaped = false;
    // The pipe may close before the child ends (code that closes the
    // descriptors it inherited and runs on): the time limit still holds.
    const auto deadline = TClock::now() + timeLimit;
    while (!timedOut_) {
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_ || (done < 0 && errno != EINTR)) {
            reaped = done == pid_;
            break;
        }
        if (TClock::now() >= deadline)
            timedOut_ = true;
        else
            ::usleep(ReapPollMicroseconds);
    }
    // kill fails only when the child has already ended (ESRCH); waitpid
    // below reaps it either way.
    if (timedOut_ && !reaped)
        Kill();
    // Whatever the child left behind in its group goes with it.
    if (ownGroup_)
        ::kill(-pid_, SIGKILL);
    while (!reaped && ::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    finished_ = true;
    end.TimedOut = timedOut_;
    end.Signalled = WIFSIGNALED(status);
    end.Signal = end.Signalled ? WTERMSIG(status) : 0;
    end.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 0;
    return end;
}

} // namespace r2p
