#include "platform/WorkerSandbox.h"

#include <seccomp.h>
#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace r2p {

namespace {
[[noreturn]] void ThrowSystemError(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}


void CloseOne(int fd)
{
    // EBADF: not open. EINTR still closes the descriptor on Linux.
    if (::close(fd) != 0 && errno != EBADF && errno != EINTR)
        ThrowSystemError(errno, "close(" + std::to_string(fd) + ")");
}

// Closes first..last, both included. close_range came with Linux 5.9; before
// it, one close per number up to the descriptor limit.
void CloseRange(unsigned first, unsigned last)
{
    if (first > last)
        return;
    if (::close_range(first, last, 0) == 0)
        return;
    if (errno != ENOSYS)
        ThrowSystemError(errno, "close_range");
    rlimit open{};
    if (::getrlimit(RLIMIT_NOFILE, &open) != 0)
        ThrowSystemError(errno, "getrlimit(RLIMIT_NOFILE)");
    const rlim_t end = std::min<rlim_t>(open.rlim_cur, rlim_t{last} + 1);
    for (rlim_t fd = first; fd < end; ++fd)
        CloseOne(static_cast<int>(fd));
}


void SetLimit(int resource, const char* name, uint64_t value)
{
    const rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    if (::setrlimit(resource, &limit) != 0)
        ThrowSystemError(errno, std::string("setrlimit(") + name + ")");
}


// The arguments the rules look at, by their place in the call.
constexpr unsigned TargetProcessArgument = 0;  // kill, tkill, tgkill, rt_sigqueueinfo, rt_tgsigqueueinfo
constexpr unsigned NewLimitArgument = 2;       // prlimit64(pid, resource, new, old)
constexpr unsigned NewActionArgument = 1;      // rt_sigaction(signal, new, old, size)
constexpr unsigned NewStackArgument = 0;       // sigaltstack(new, old)
constexpr unsigned OptionArgument = 0;         // prctl(option, ...)

struct TFilterDeleter {
    void operator()(void* filter) const { seccomp_release(filter); }
};
using TFilter = std::unique_ptr<void, TFilterDeleter>;

int CallNumber(const char* name)
{
    const int number = seccomp_syscall_resolve_name(name);
    if (number == __NR_SCMP_ERROR)
        ThrowSystemError(EINVAL, std::string("libseccomp knows no system call ") + name);
    return number;
}

void AddRule(const TFilter& filter, uint32_t action, const char* name, std::initializer_list<scmp_arg_cmp> conditions)
{
    const std::vector<scmp_arg_cmp> all(conditions);
    const int rc = seccomp_rule_add_array(filter.get(), action, CallNumber(name), static_cast<unsigned>(all.size()),
                                          all.empty() ? nullptr : all.data());
    if (rc != 0)
        ThrowSystemError(-rc, std::string("seccomp_rule_add(") + name + ")");
}

void Trap(const TFilter& filter, std::initializer_list<const char*> names)
{
    for (const char* name : names)
        AddRule(filter, SCMP_ACT_TRAP, name, {});
}

scmp_arg_cmp ArgumentIs(unsigned argument, scmp_compare op, scmp_datum_t value)
{
    return scmp_arg_cmp{argument, op, value, 0};
}

// What both stages forbid.
void AddBeforeLoadRules(const TFilter& filter)
{
    // New processes and threads, and other programs. glibc tries clone3
    // first and falls back to clone on ENOSYS, which then traps: clone3
    // passes its flags in memory, where a filter cannot look.
    Trap(filter, {"clone", "fork", "vfork", "execve", "execveat"});
    AddRule(filter, SCMP_ACT_ERRNO(ENOSYS), "clone3", {});
    // Other processes' memory and descriptors.
    Trap(filter, {"ptrace", "process_vm_readv", "process_vm_writev", "process_madvise", "kcmp", "pidfd_open",
                  "pidfd_getfd", "pidfd_send_signal"});
    // Signals to any process but this one: raise() is tgkill on the own pid.
    const scmp_datum_t self = static_cast<scmp_datum_t>(::getpid());
    for (const char* name : {"kill", "tkill", "tgkill", "rt_sigqueueinfo", "rt_tgsigqueueinfo"})
        AddRule(filter, SCMP_ACT_TRAP, name, {ArgumentIs(TargetProcessArgument, SCMP_CMP_NE, self)});
    // The network.
    Trap(filter, {"socket", "socketpair", "connect", "bind", "listen", "accept", "accept4"});
    // The worker's own set-up: limits, signal actions, the alternate stack,
    // its session and group, the signal that ends it with its program.
    // Reading them stays allowed (glibc's getrlimit is prlimit64 with no
    // new limit).
    Trap(filter, {"setrlimit", "setsid", "setpgid"});
    AddRule(filter, SCMP_ACT_TRAP, "prlimit64", {ArgumentIs(NewLimitArgument, SCMP_CMP_NE, 0)});
    AddRule(filter, SCMP_ACT_TRAP, "rt_sigaction", {ArgumentIs(NewActionArgument, SCMP_CMP_NE, 0)});
    AddRule(filter, SCMP_ACT_TRAP, "sigaltstack", {ArgumentIs(NewStackArgument, SCMP_CMP_NE, 0)});
    AddRule(filter, SCMP_ACT_TRAP, "prctl", {ArgumentIs(OptionArgument, SCMP_CMP_EQ, PR_SET_PDEATHSIG)});
    // Namespaces, mounts and the machine. io_uring would run opens and
    // connects in the kernel, where no filter sees them.
    Trap(filter, {"personality", "unshare", "setns", "mount", "umount2", "chroot", "pivot_root", "fsopen", "fsmount",
                  "move_mount", "mount_setattr", "io_uring_setup", "io_uring_enter", "io_uring_register", "bpf",
                  "userfaultfd", "perf_event_open", "keyctl", "add_key", "request_key", "init_module",
                  "finit_module", "delete_module", "kexec_load", "kexec_file_load", "reboot", "swapon", "swapoff"});
}

// What the second stage adds: the library is loaded, no file needs opening.
// Installing a filter stays allowed before, so that this stage can follow.
void AddAfterLoadRules(const TFilter& filter)
{
    Trap(filter, {"open", "openat", "openat2", "creat", "open_by_handle_at", "open_tree", "link", "linkat",
                  "symlink", "symlinkat", "unlink", "unlinkat", "rename", "renameat", "renameat2", "mkdir", "mkdirat",
                  "rmdir", "mknod", "mknodat", "truncate", "chmod", "fchmodat", "chown", "lchown", "fchownat",
                  "seccomp"});
    AddRule(filter, SCMP_ACT_TRAP, "prctl", {ArgumentIs(OptionArgument, SCMP_CMP_EQ, PR_SET_SECCOMP)});
}

void SetAttribute(const TFilter& filter, scmp_filter_attr attribute, uint32_t value, const char* name)
{
    if (const int rc = seccomp_attr_set(filter.get(), attribute, value); rc != 0)
        ThrowSystemError(-rc, std::string("seccomp_attr_set(") + name + ")");
}


// si_code of a SIGSYS the filter raised (SYS_SECCOMP of the kernel's headers,
// which glibc's do not carry).
constexpr int SeccompSignalCode = 1;
constexpr int X32CallBit = 0x40000000;
// Names looked up before the handler runs; x86-64 has fewer calls than this.
constexpr int NamedCalls = 512;
std::array<const char*, NamedCalls> callNames{};
TLineWriter forbiddenCallWriter = nullptr;
constexpr std::size_t MaxWordBytes = 32;
char forbiddenCallWord[MaxWordBytes + 1] = {};

// Appends text to line[n...] within capacity, for the handler.
void Append(char* line, std::size_t& n, std::size_t capacity, const char* text)
{
    while (*text != '\0' && n < capacity)
        line[n++] = *text++;
}

void AppendNumber(char* line, std::size_t& n, std::size_t capacity, unsigned number)
{
    char digits[12];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    while (count > 0 && n < capacity)
        line[n++] = digits[--count];
}

// Ends the process from the handler by exit_group itself. Under
// AddressSanitizer a call of _exit, as of any function that does not
// return, first looks up the stack it runs on in /proc/self/maps, which the
// filter may forbid.
void ExitFromHandler(int status)
{
    ::syscall(SYS_exit_group, status);
}

void ForbiddenCallHandler(int signal, siginfo_t* info, void*)
{
    if (info == nullptr || info->si_code != SeccompSignalCode) {
        // SA_RESETHAND has put the default action back, and the filter
        // allows a signal to the own process.
        ::raise(signal);
        ExitFromHandler(128 + signal);
        return;
    }
    char line[MaxWordBytes + 64];
    const std::size_t capacity = sizeof line - 1;  // room for the line feed
    std::size_t n = 0;
    Append(line, n, capacity, forbiddenCallWord);
    Append(line, n, capacity, " ");
    const int number = info->si_syscall;
    // x32 calls carry x86-64's architecture and a bit in their number.
    const bool native = info->si_arch == SCMP_ARCH_X86_64 && (number & X32CallBit) == 0;
    if (native && number >= 0 && number < NamedCalls && callNames[static_cast<std::size_t>(number)] != nullptr) {
        Append(line, n, capacity, callNames[static_cast<std::size_t>(number)]);
    } else {
        Append(line, n, capacity, "system call ");
        AppendNumber(line, n, capacity, static_cast<unsigned>(number));
        if (!native)
            Append(line, n, capacity, " of another architecture");
    }
    line[n++] = '\n';
    if (forbiddenCallWriter != nullptr)
        forbiddenCallWriter(line, n);
    ExitFromHandler(ForbiddenCallExitStatus);
}
} // namespace

void CloseDescriptorsExcept(std::initializer_list<int> keep)
{
    std::vector<unsigned> kept;
    for (int fd : keep)
        if (fd >= 0)
            kept.push_back(static_cast<unsigned>(fd));
    std::sort(kept.begin(), kept.end());
    unsigned first = 0;
    for (unsigned fd : kept) {
        if (fd > first)
            CloseRange(first, fd - 1);
        first = std::max(first, fd + 1);
    }
    CloseRange(first, ~0u);
}

void ApplyWorkerLimits(const TWorkerLimits& limits)
{
    // AddressSanitizer reserves terabytes of address space for its shadow
    // memory at start; under a limit of gigabytes every later mapping fails.
#ifndef __SANITIZE_ADDRESS__
    SetLimit(RLIMIT_AS, "RLIMIT_AS", limits.AddressSpaceBytes);
#endif
    SetLimit(RLIMIT_FSIZE, "RLIMIT_FSIZE", limits.FileSizeBytes);
    SetLimit(RLIMIT_CORE, "RLIMIT_CORE", 0);
    SetLimit(RLIMIT_NPROC, "RLIMIT_NPROC", limits.Processes);
}

void EnterSandbox(TSandboxStage stage)
{
#ifdef __SANITIZE_ADDRESS__
    // LeakSanitizer's check at exit stops the process from a tracing thread
    // of its own (clone), which the filter forbids: it runs now instead,
    // once, and not at exit.
    __lsan_do_leak_check();
#endif
    const TFilter filter(seccomp_init(SCMP_ACT_ALLOW));
    if (!filter)
        ThrowSystemError(ENOMEM, "seccomp_init");
    // No set-user-ID program can gain rights the filter does not see; every
    // thread gets the filter; a call of another architecture (int 0x80, the
    // i386 numbers) is stopped too, since the rules name x86-64 numbers.
    SetAttribute(filter, SCMP_FLTATR_CTL_NNP, 1, "no new privileges");
    SetAttribute(filter, SCMP_FLTATR_CTL_TSYNC, 1, "every thread");
    SetAttribute(filter, SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_TRAP, "other architectures");
    AddBeforeLoadRules(filter);
    if (stage == TSandboxStage::AfterLoad)
        AddAfterLoadRules(filter);
    if (const int rc = seccomp_load(filter.get()); rc != 0)
        ThrowSystemError(-rc, "seccomp_load");
}

void InstallForbiddenCallHandler(TLineWriter write, const char* word)
{
    for (int number = 0; number < NamedCalls; ++number)
        if (callNames[static_cast<std::size_t>(number)] == nullptr)
            // Kept for the life of the process: the handler reads them.
            callNames[static_cast<std::size_t>(number)] = seccomp_syscall_resolve_num_arch(SCMP_ARCH_X86_64, number);
    forbiddenCallWriter = write;
    std::strncpy(forbiddenCallWord, word, MaxWordBytes);
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_sigaction = ForbiddenCallHandler;
    // SA_RESETHAND | SA_NODEFER: a SIGSYS that no filter raised is sent
    // again from the handler with the default action.
    action.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK | SA_RESETHAND | SA_NODEFER);
    sigemptyset(&action.sa_mask);
    if (::sigaction(SIGSYS, &action, nullptr) != 0)
        ThrowSystemError(errno, "sigaction(SIGSYS)");
}

std::string SystemCallName(int number)
{
    const std::unique_ptr<char, decltype(&std::free)> name(seccomp_syscall_resolve_num_arch(SCMP_ARCH_X86_64, number),
                                                           &std::free);
    return name ? std::string(name.get()) : "system call " + std::to_string(number);
}

} // namespace r2p
