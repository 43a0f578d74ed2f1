// A child process watched by its parent: started with posix_spawn (safe in
// a multi-threaded program, unlike fork), its message lines collected until
// a deadline that every line moves on, then reaped, or killed when it went
// quiet too long, and its end described in words. The kernel worker and the
// contract check's probes are watched with the same steps.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace r2p {

// How a watched child ended.
struct TChildEnd {
    bool TimedOut = false;   // killed after the time limit passed without a line
    bool Signalled = false;  // ended by a signal (Signal holds it)
    int Signal = 0;
    int ExitStatus = 0;      // when neither of the above
};

// "SIGSEGV", "SIGABRT", ... or "signal N".
std::string SignalName(int sig);
// "exit status 3", "SIGSEGV", "no answer within 10000 ms".
std::string DescribeChildEnd(const TChildEnd& end, std::chrono::milliseconds timeLimit);

// Makes the calling process end (SIGKILL) when the thread that started it
// ends, and ends it at once when that parent has already gone. The first call
// of a child the program starts, so that no child outlives its program.
void EndWithParent(pid_t expectedParent);

// A child process started with posix_spawn. Its standard input and output are
// the descriptors given (or the parent's own); descriptor 3 of the child is
// the write end of the message pipe the parent reads. Every descriptor the
// parent opens has O_CLOEXEC, so nothing else leaks into the child. The
// child leads a process group of its own: when it ends or is killed, the
// rest of its group (what code inside it started) is killed too.
class TWatchedChild {
public:
    struct TStart {
        std::string Program;
        std::vector<std::string> Arguments;  // argv[1] onwards
        int StandardInput = -1;              // -1: the parent's
        int StandardOutput = -1;             // -1: the parent's
        int StandardError = -1;              // -1: the parent's
        // Further descriptors of the child: {parent's descriptor, child's number}.
        std::vector<std::pair<int, int>> Descriptors = {};
    };
    // Throws std::system_error when the pipe or the spawn fails.
    explicit TWatchedChild(const TStart& start);
    // A child the caller started itself (fork), with the read end of its
    // message pipe; both are the object's from now on.
    TWatchedChild(pid_t pid, int messages) : pid_(pid), messages_(messages) {}
    ~TWatchedChild();  // kills and reaps a child still running
    TWatchedChild(const TWatchedChild&) = delete;
    TWatchedChild& operator=(const TWatchedChild&) = delete;

    pid_t Pid() const { return pid_; }
    // The read end of the message pipe, for a caller that reads it itself
    // (binary frames); -1 once closed.
    int Messages() const { return messages_; }
    // The next message line, without its line feed; nullopt when the pipe
    // closed or timeLimit passed without a complete line (TimedOut() says
    // which). A line longer than MaxLineBytes is cut there.
    std::optional<std::string> NextLine(std::chrono::milliseconds timeLimit);
    bool TimedOut() const { return timedOut_; }
    // Waits for the end (at most timeLimit after the pipe closed, then
    // kills) and says how it ended. Called once.
    TChildEnd Finish(std::chrono::milliseconds timeLimit);

    static constexpr std::size_t MaxLineBytes = 1 << 20;

private:
    void Kill();
    pid_t pid_ = -1;
    bool ownGroup_ = false;  // started here, as the leader of its own process group
    int messages_ = -1;
    bool timedOut_ = false;
    bool finished_ = false;
    std::string buffer_;
};

} // namespace r2p
