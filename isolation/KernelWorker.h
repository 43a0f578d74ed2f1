// Runs of loaded kernels in a worker process. A kernel from a user's library
// is untrusted code: it may crash, hang, exit, scribble over memory or change
// the floating-point state. Each command on such a kernel runs in a
// rect2polar-worker process of its own; whatever the kernel does ends at
// most that process, and comes back to the program as an EKernelFault that
// says what happened and on which input.
#pragma once

#include "isolation/WorkerProtocol.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace r2p {

// The time a worker may go without a message (a sign of progress) before
// it is killed and its run reported as one that did not return.
inline constexpr std::chrono::milliseconds DefaultWorkerTimeLimit{10000};
void SetKernelWorkerTimeLimit(std::chrono::milliseconds limit);
std::chrono::milliseconds KernelWorkerTimeLimit();

// The worker program: the one set here, else rect2polar-worker beside the
// running program, else in ../libexec/rect2polar/ from it (an installed
// program). Tests whose executables live elsewhere set it.
void SetKernelWorkerProgram(const std::string& path);
std::string KernelWorkerProgram();

// One loaded kernel: its precision, its name and the library that brings it.
struct TLoadedKernel {
    TPrecision Precision = TPrecision::Extended;
    std::string Name;
    std::string Library;
    std::string AlignmentDigit = {};  // as the start-up check saw it; empty when not asked
};
// The loaded kernel at a list index, or nullopt for a built-in one.
std::optional<TLoadedKernel> LoadedKernelAt(TPrecision precision, int index);
// "kernel 'NAME' Double (LIBRARY)", the subject of a fault message.
std::string KernelSubject(const TLoadedKernel& kernel);

// One command on one loaded kernel in a worker of its own. The caller reads
// its messages with Next, answers a pause with Reply, and ends with Finish.
class TKernelWorkerRun {
public:
    // Starts the worker on the command, under the calling thread's control
    // word and MXCSR. Raises EKernelFault when it cannot be started.
    TKernelWorkerRun(const TLoadedKernel& kernel, const char* command, const std::vector<std::string>& arguments);
    ~TKernelWorkerRun();
    TKernelWorkerRun(const TKernelWorkerRun&) = delete;
    TKernelWorkerRun& operator=(const TKernelWorkerRun&) = delete;

    // The next message other than progress, input, terminate and state
    // (which are kept); raises EKernelFault when the worker ended, went
    // quiet past the time limit, or reported an error.
    TWorkerMessage Next();
    // A line to the worker's standard input ("go", an input record).
    void Reply(const std::string& line);
    // Ends the worker's standard input: a command that reads it ends.
    void CloseInput();
    // After "done": the worker must end with status 0. Raises EKernelFault otherwise.
    void Finish();
    // The control word and MXCSR the worker reported after the command, as
    // "control word 0x1332 became 0x1C32" or empty when both were kept.
    std::string FloatStateChange() const;

private:
    [[noreturn]] void Fail(const std::string& what);
    struct TState;
    std::unique_ptr<TState> state_;
};

// The library's start-up code and entry point, run in a worker first: a
// library whose start-up code exits, aborts, crashes, hangs, forks or
// writes to standard output is refused (EKernelLibraryError) before the
// program loads it itself.
// Returns the kernels the library lists.
std::vector<TLoadedKernel> CheckLibraryInWorker(const std::string& path);
// CheckLibraryInWorker, then LoadKernelLibrary, for each path in order.
void LoadKernelLibrariesIsolated(const std::vector<std::string>& paths);

} // namespace r2p
