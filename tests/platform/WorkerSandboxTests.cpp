// The worker's sandbox, each case in a forked child: what the filter of each
// stage stops and names, what it leaves to a kernel and to the worker, the
// limits, and the descriptors kept.
#include "platform/FpuTraps.h"
#include "platform/WorkerSandbox.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace r2p;

namespace {
constexpr std::size_t MiB = 1u << 20;

// The write end of the pipe a child reports through.
int reportDescriptor = -1;

void WriteReport(const char* line, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(reportDescriptor, line, size);
        if (n <= 0)
            ::_exit(2);
        line += n;
        size -= static_cast<std::size_t>(n);
    }
}

struct TChildEnd {
    std::string Report;  // what the child wrote to its pipe
    int Status = 0;      // as waitpid gives it
};

// Runs body in a forked child that exits 0 when it returns true, 1 when it
// returns false or throws.
TChildEnd RunInChild(const std::function<bool()>& body)
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        ::close(fds[0]);
        reportDescriptor = fds[1];
        bool passed = false;
        try {
            passed = body();
        } catch (...) {
        }
        ::_exit(passed ? 0 : 1);
    }
    ::close(fds[1]);
    TChildEnd end;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0)
            end.Report.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    while (::waitpid(pid, &end.Status, 0) < 0)
        if (errno != EINTR)
            throw std::system_error(errno, std::generic_category(), "waitpid");
    return end;
}

// x87 overflow of a * a, raised at the FWAIT; in a function of its own so
// that the call site is what the unwinder finds.
__attribute__((noinline)) long double X87Square(long double a)
{
    long double product;
    asm volatile("fmul %%st(0), %%st\n\tfwait" : "=t"(product) : "0"(a));
    return product;
}

bool TrappedOverflowsBecomeExceptions()
{
    constexpr int Overflows = 1000;
    int caught = 0;
    for (int i = 0; i < Overflows; ++i) {
        try {
            X87Square(1e4000L);
        } catch (const EProcessorException& e) {
            caught += e.Kind() == TTrapKind::Overflow;
        }
    }
    return caught == Overflows && X87Square(3) == 9;
}

// Calls the worker and a kernel make, one each.
bool EverydayCallsWork()
{
    void* block = std::malloc(100 * MiB);
    if (block == nullptr)
        return false;
    std::memset(block, 1, 100 * MiB);
    std::free(block);
    void* mapped = ::mmap(nullptr, 100 * MiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED || ::mprotect(mapped, MiB, PROT_READ) != 0 || ::madvise(mapped, MiB, MADV_DONTNEED) != 0 ||
        ::munmap(mapped, 100 * MiB) != 0)
        return false;
    timespec now{};
    rusage usage{};
    rlimit limit{};
    struct sigaction action {};
    stack_t stack{};
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    const timespec pause{0, 1000};
    return ::clock_gettime(CLOCK_MONOTONIC, &now) == 0 && ::clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr) == 0 &&
           ::getrusage(RUSAGE_THREAD, &usage) == 0 && ::getrlimit(RLIMIT_STACK, &limit) == 0 &&
           ::sigaction(SIGUSR1, nullptr, &action) == 0 && ::sigaltstack(nullptr, &stack) == 0 &&
           ::sigprocmask(SIG_BLOCK, &blocked, nullptr) == 0 && ::getpid() > 0 && ::write(reportDescriptor, "", 0) == 0;
}

// raise() is tgkill on the own process: allowed. SIGUSR1 is blocked so that
// it stays pending.
bool RaiseReachesItself()
{
    sigset_t blocked, pending;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    return ::sigprocmask(SIG_BLOCK, &blocked, nullptr) == 0 && ::raise(SIGUSR1) == 0 && ::kill(::getpid(), SIGUSR1) == 0 &&
           ::sigpending(&pending) == 0 && sigismember(&pending, SIGUSR1) == 1;
}

bool StartThread()
{
    pthread_t thread;
    return ::pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr) == 0;
}

// A thread started and joined before the filter, then one inside it.
bool StartThreadAfterAThread()
{
    pthread_t thread;
    if (::pthread_create(&thread, nullptr, [](void*) -> void* { return nullptr; }, nullptr) != 0 ||
        ::pthread_join(thread, nullptr) != 0)
        return false;
    EnterSandbox(TSandboxStage::BeforeLoad);
    return StartThread();
}

// getpid by the i386 numbers (20), through int 0x80.
bool I386GetPid()
{
    long result;
    asm volatile("int $0x80" : "=a"(result) : "a"(20L) : "memory");
    return result > 0;
}

bool AddressSpaceIsLimited()
{
    ApplyWorkerLimits({});
    constexpr std::size_t FiveGiB = std::size_t{5} << 30;
    void* big = std::malloc(FiveGiB);
    void* mapped = ::mmap(nullptr, FiveGiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    void* small = std::malloc(256 * MiB);
    if (small != nullptr)
        std::memset(small, 1, 256 * MiB);
    return big == nullptr && mapped == MAP_FAILED && small != nullptr;
}

bool ProcessesAndCoreDumpsAreLimited()
{
    ApplyWorkerLimits({});
    rlimit core{}, processes{};
    return ::getrlimit(RLIMIT_CORE, &core) == 0 && core.rlim_cur == 0 && core.rlim_max == 0 &&
           ::getrlimit(RLIMIT_NPROC, &processes) == 0 && processes.rlim_cur == 0 && processes.rlim_max == 0;
}

// A file opened before the limits: writing to it then raises SIGXFSZ.
bool WriteToAFile()
{
    FILE* file = std::tmpfile();
    if (file == nullptr)
        return false;
    ApplyWorkerLimits({});
    return ::write(fileno(file), "x", 1) == 1;
}

bool OnlyTheKeptDescriptorsStayOpen()
{
    int a[2], b[2];
    if (::pipe(a) != 0 || ::pipe(b) != 0 || ::dup2(a[1], 200) != 200)
        return false;
    CloseDescriptorsExcept({0, 1, 2, reportDescriptor, b[0], a[1]});
    const auto open = [](int fd) { return ::fcntl(fd, F_GETFD) != -1; };
    return open(0) && open(1) && open(2) && open(reportDescriptor) && open(b[0]) && open(a[1]) && !open(a[0]) &&
           !open(b[1]) && !open(200) && errno == EBADF;
}

struct TSandboxCase {
    const char* Name;
    std::optional<TSandboxStage> Stage;  // none: no filter
    std::function<bool()> Try;
    const char* Stopped = nullptr;       // the call the handler names; none: Try returns true
    int Signal = 0;                      // the signal that ends the child instead
    bool NeedsAddressLimit = false;      // not applied under AddressSanitizer
};

// A failure names the case, not its bytes.
void PrintTo(const TSandboxCase& c, std::ostream* os) { *os << c.Name; }

constexpr auto Before = TSandboxStage::BeforeLoad;
constexpr auto After = TSandboxStage::AfterLoad;

const TSandboxCase SandboxCases[] = {
    {"Fork", Before, [] { return ::fork() >= 0; }, "clone"},
    // glibc's first pthread_create installs its own signal handlers, and
    // every one blocks all signals around the clone, where SIGSYS then
    // takes its default action.
    {"FirstThread", Before, StartThread, "rt_sigaction"},
    {"SecondThread", std::nullopt, StartThreadAfterAThread, nullptr, SIGSYS},
    {"KillOfTheParent", Before, [] { return ::kill(::getppid(), SIGCONT) == 0; }, "kill"},
    {"TgkillOfTheParent", Before, [] { return ::syscall(SYS_tgkill, ::getppid(), ::getppid(), SIGCONT) == 0; }, "tgkill"},
    {"Socket", Before, [] { return ::socket(AF_INET, SOCK_STREAM, 0) >= 0; }, "socket"},
    {"Execve",
     Before,
     [] {
         char* const argv[] = {const_cast<char*>("true"), nullptr};
         return ::execve("/bin/true", argv, environ) == 0;
     },
     "execve"},
    {"SignalAction", Before, [] { return std::signal(SIGUSR2, SIG_IGN) != SIG_ERR; }, "rt_sigaction"},
    {"SetLimit",
     Before,
     [] {
         rlimit limit{};
         return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
     },
     "prlimit64"},
    {"I386Call", Before, I386GetPid, "system call 20 of another architecture"},
    {"X32Call", Before, [] { return ::syscall(0x40000000 | SYS_getpid) > 0; }, "system call 1073741863 of another architecture"},
    {"Clone3FailsWithEnosys", Before, [] { return ::syscall(SYS_clone3, nullptr, 0) == -1 && errno == ENOSYS; }},
    {"RaiseOnItself", Before, RaiseReachesItself},
    {"EverydayCalls", After, EverydayCallsWork},
    // atexit handlers, stdio and, under AddressSanitizer, the leak check.
    {"ExitAfterLoad",
     After,
     [] {
         std::exit(0);
         return false;
     }},
    {"TrappedOverflows", After, TrappedOverflowsBecomeExceptions},
    {"DlopenBeforeLoad", Before, [] { return ::dlopen(R2P_EXAMPLE_C, RTLD_NOW | RTLD_LOCAL) != nullptr; }},
    {"DlopenAfterLoad", After, [] { return ::dlopen(R2P_EXAMPLE_C, RTLD_NOW | RTLD_LOCAL) != nullptr; }, "openat"},
    {"OpenAfterLoad", After, [] { return ::open("/etc/passwd", O_RDONLY) >= 0; }, "openat"},
    {"FilterAfterLoad",
     After,
     [] {
         EnterSandbox(After);
         return true;
     },
     "seccomp"},
    {"AddressSpace", std::nullopt, AddressSpaceIsLimited, nullptr, 0, true},
    {"ProcessesAndCoreDumps", std::nullopt, ProcessesAndCoreDumpsAreLimited},
    {"FileSize", std::nullopt, WriteToAFile, nullptr, SIGXFSZ},
    {"KeptDescriptors", std::nullopt, OnlyTheKeptDescriptorsStayOpen},
};

class TSandbox : public ::testing::TestWithParam<TSandboxCase> {};

TEST_P(TSandbox, EndsAsExpected)
{
    const TSandboxCase& c = GetParam();
#ifdef __SANITIZE_ADDRESS__
    if (c.NeedsAddressLimit)
        GTEST_SKIP() << "RLIMIT_AS is not applied under AddressSanitizer";
#endif
    const TChildEnd end = RunInChild([&c] {
        InstallForbiddenCallHandler(WriteReport, "forbidden");
        if (c.Stage)
            EnterSandbox(*c.Stage);
        return c.Try();
    });
    if (c.Signal != 0) {
        ASSERT_TRUE(WIFSIGNALED(end.Status)) << "status " << end.Status << ", report: " << end.Report;
        EXPECT_EQ(WTERMSIG(end.Status), c.Signal);
        EXPECT_EQ(end.Report, "");
    } else if (c.Stopped != nullptr) {
        ASSERT_TRUE(WIFEXITED(end.Status)) << "signal " << WTERMSIG(end.Status);
        EXPECT_EQ(WEXITSTATUS(end.Status), ForbiddenCallExitStatus);
        EXPECT_EQ(end.Report, std::string("forbidden ") + c.Stopped + "\n");
    } else {
        ASSERT_TRUE(WIFEXITED(end.Status)) << "signal " << WTERMSIG(end.Status) << ", report: " << end.Report;
        EXPECT_EQ(WEXITSTATUS(end.Status), 0) << end.Report;
        EXPECT_EQ(end.Report, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TSandbox, ::testing::ValuesIn(SandboxCases),
                         [](const ::testing::TestParamInfo<TSandboxCase>& info) { return info.param.Name; });

TEST(SystemCallNames, ComeFromLibseccomp)
{
    EXPECT_EQ(SystemCallName(SYS_kill), "kill");
    EXPECT_EQ(SystemCallName(SYS_openat), "openat");
    EXPECT_EQ(SystemCallName(100000), "system call 100000");
}

} // namespace
