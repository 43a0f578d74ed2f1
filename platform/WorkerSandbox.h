// What the kernel worker may do once a user's library is in it: limits on
// its memory, files and core dumps, only the descriptors it needs, and a
// seccomp filter that allows every call by default and stops the calls that
// reach outside the process (new processes and threads, other processes'
// signals and memory, sockets, privileged calls) with SIGSYS. The worker
// steps in this order, since each step uses calls that a later one forbids:
//
//   InstallFloatingPointTraps, its crash handlers, InstallForbiddenCallHandler
//   CloseDescriptorsExcept({0, 1, 2, messages, library})
//   ApplyWorkerLimits(...)
//   EnterSandbox(TSandboxStage::BeforeLoad)   changes of signal actions, rlimits stop
//   dlopen the library                        opens files, runs its start-up code
//   EnterSandbox(TSandboxStage::AfterLoad)    opening files and seccomp stop too
//
// A stopped call ends the process: the handler writes one line naming it
// and exits with ForbiddenCallExitStatus. A forbidden call made while
// SIGSYS is blocked ends the process by SIGSYS without a line: glibc blocks
// every signal around the clone of pthread_create (the first
// pthread_create of a process stops earlier, at the rt_sigaction of glibc's
// own handlers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace r2p {

struct TWorkerLimits {
    uint64_t AddressSpaceBytes = 4ull << 30;  // RLIMIT_AS; not applied under AddressSanitizer
    uint64_t FileSizeBytes = 0;               // RLIMIT_FSIZE: a write past it raises SIGXFSZ
    uint64_t Processes = 0;                   // RLIMIT_NPROC: no fork even without the filter (not for root)
};

// Closes every descriptor except those in keep (close_range over the gaps,
// else one close each up to the descriptor limit). Raises std::system_error
// when a descriptor cannot be closed.
void CloseDescriptorsExcept(std::initializer_list<int> keep);

// Sets the limits of TWorkerLimits, soft and hard, and RLIMIT_CORE to 0 so
// that a crash leaves no core file. Raises std::system_error when setrlimit
// fails.
void ApplyWorkerLimits(const TWorkerLimits& limits);

enum class TSandboxStage {
    BeforeLoad,  // everything but opening files and installing filters
    AfterLoad,   // BeforeLoad's calls, the calls that open, create or remove files, and seccomp
};

// Installs the stage's seccomp filter on every thread of the process, with
// no-new-privileges set. Each stage's filter is complete by itself; filters
// only add up, so the second stage narrows the first. Raises
// std::system_error when libseccomp cannot build or load the filter.
void EnterSandbox(TSandboxStage stage);

// The exit status of a process the forbidden call handler ended.
inline constexpr int ForbiddenCallExitStatus = 125;

// Writes a line from a signal handler: async-signal-safe, no allocation.
using TLineWriter = void (*)(const char* line, std::size_t size);

// Installs the SIGSYS handler (SA_SIGINFO, on the alternate stack when there
// is one). For a call the filter stopped it hands `write` the line
// "WORD NAME\n" ("forbidden kill\n"; NAME as SystemCallName gives it, or
// "system call 20 of another architecture" for i386 and x32 calls) and
// exits with ForbiddenCallExitStatus; any other SIGSYS ends the process by
// SIGSYS. The names are looked up here, before the handler can run. Raises
// std::system_error when sigaction fails.
void InstallForbiddenCallHandler(TLineWriter write, const char* word);

// "kill", "openat"; "system call N" for a number that libseccomp does not
// know on x86-64. Not for signal handlers (libseccomp allocates).
std::string SystemCallName(int number);

} // namespace r2p
