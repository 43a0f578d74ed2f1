#include "isolation/KernelWorker.h"

#include "kernels/KernelLibrary.h"
#include "platform/ChildProcess.h"
#include "platform/FloatEnvironment.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>

namespace r2p {

namespace {
std::chrono::milliseconds& TimeLimit()
{
    static std::chrono::milliseconds limit = DefaultWorkerTimeLimit;
    return limit;
}

std::string& ProgramSetting()
{
    static std::string program;
    return program;
}

// How long a worker that said "done" may take to end.
constexpr std::chrono::milliseconds EndTimeLimit{2000};
// How long a worker that went quiet is given to name its input.
constexpr std::chrono::milliseconds LastWordsTimeLimit{200};

std::string DirectoryOfRunningProgram()
{
    char path[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    path[n] = '\0';
    std::string p(path);
    // The folder is what comes before the program's own name.
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// A pipe whose ends the program keeps with O_CLOEXEC; the child gets its end
// through posix_spawn's dup2.
struct TPipe {
    int Read = -1, Write = -1;
    TPipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::system_error(errno, std::generic_category(), "pipe2");
        Read = fds[0];
        Write = fds[1];
    }
    ~TPipe()
    {
        CloseRead();
        CloseWrite();
    }
    void CloseRead()
    {
        if (Read >= 0)
            ::close(Read);
        Read = -1;
    }
    void CloseWrite()
    {
        if (Write >= 0)
            ::close(Write);
        Write = -1;
    }
    TPipe(const TPipe&) = delete;
    TPipe& operator=(const TPipe&) = delete;
};

// Writes all of the text; false when the reader has gone. SIGPIPE is held
// back for the write, so a worker that died cannot end the program.
bool WriteAll(int fd, const std::string& text)
{
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    const char* p = text.data();
    std::size_t left = text.size();
    bool written = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            written = false;
            if (errno == EPIPE) {
                const timespec now{0, 0};
                ::sigtimedwait(&pipeSignal, nullptr, &now);
            }
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

std::vector<std::string> WorkerArguments(const char* command, const TLoadedKernel& kernel,
                                         const std::vector<std::string>& extra)
{
    std::vector<std::string> args{std::to_string(::getpid()), command, kernel.Library,
                                  std::to_string(static_cast<int>(kernel.Precision)), kernel.Name,
                                  HexWord(ReadX87ControlWord()), HexWord(ReadMXCSR())};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}
} // namespace

void SetKernelWorkerTimeLimit(std::chrono::milliseconds limit) { TimeLimit() = limit; }
std::chrono::milliseconds KernelWorkerTimeLimit() { return TimeLimit(); }

void SetKernelWorkerProgram(const std::string& path) { ProgramSetting() = path; }

std::string KernelWorkerProgram()
{
    if (!ProgramSetting().empty())
        return ProgramSetting();
    const std::string here = DirectoryOfRunningProgram();
    for (const std::string& candidate :
         {here + "/" + WorkerProgramName, here + "/../libexec/rect2polar/" + WorkerProgramName})
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    return here + "/" + WorkerProgramName;
}

std::optional<TLoadedKernel> LoadedKernelAt(TPrecision precision, int index)
{
    const char* source = CatalogueSource(precision, index);
    if (source == nullptr)
        return std::nullopt;
    return TLoadedKernel{precision, CatalogueNames(precision)[static_cast<std::size_t>(index)], source};
}

std::string KernelSubject(const TLoadedKernel& kernel)
{
    return "kernel '" + kernel.Name + "' " + PrecisionText(kernel.Precision) + " (" + kernel.Library + ")";
}

struct TKernelWorkerRun::TState {
    TLoadedKernel Kernel;
    TPipe Input;
    std::unique_ptr<TWatchedChild> Child;
    std::string LastProgress;
    std::vector<unsigned char> CrashInput;
    bool Terminated = false;
    unsigned long ControlWordBefore = 0, MxcsrBefore = 0;
    std::optional<std::pair<unsigned long, unsigned long>> StateAfter;
};

TKernelWorkerRun::TKernelWorkerRun(const TLoadedKernel& kernel, const char* command,
                                   const std::vector<std::string>& arguments)
    : state_(std::make_unique<TState>())
{
    state_->Kernel = kernel;
    state_->ControlWordBefore = ReadX87ControlWord();
    state_->MxcsrBefore = ReadMXCSR();
    try {
        TWatchedChild::TStart start{KernelWorkerProgram(), WorkerArguments(command, kernel, arguments),
                                    state_->Input.Read, STDERR_FILENO};
        state_->Child = std::make_unique<TWatchedChild>(start);
    } catch (const std::system_error& e) {
        throw EKernelFault(KernelSubject(kernel), std::string("the kernel worker could not be started (") + e.what() + ")");
    }
    state_->Input.CloseRead();
}

TKernelWorkerRun::~TKernelWorkerRun() = default;

void TKernelWorkerRun::Fail(const std::string& what)
{
    TState& s = *state_;
    const std::string input = InputRecordText(s.Kernel.Precision, s.CrashInput);
    throw EKernelFault(KernelSubject(s.Kernel),
                       what + (input.empty() && !s.LastProgress.empty() ? " during " + s.LastProgress : ""), input);
}

TWorkerMessage TKernelWorkerRun::Next()
{
    TState& s = *state_;
    for (;;) {
        const std::optional<std::string> line = s.Child->NextLine(KernelWorkerTimeLimit());
        if (!line && s.Child->TimedOut()) {
            // Asked, the worker names the input it is stuck on before it is killed.
            ::kill(s.Child->Pid(), SIGUSR1);
            while (const std::optional<std::string> last = s.Child->NextLine(LastWordsTimeLimit)) {
                const TWorkerMessage m = ParseWorkerMessage(*last);
                if (m.Word == "input" && !BytesOfHex(m.Text, s.CrashInput))
                    s.CrashInput.clear();
            }
        }
        if (!line) {
            const TChildEnd end = s.Child->Finish(EndTimeLimit);
            if (end.TimedOut && s.Child->TimedOut())
                Fail("did not return within " + std::to_string(KernelWorkerTimeLimit().count()) + " ms");
            if (end.Signalled && end.Signal == SIGABRT && s.Terminated)
                Fail("a trapped exception could not unwind through the kernel (no unwind information?), SIGABRT");
            if (end.Signalled && end.Signal == SIGABRT)
                Fail("aborted (SIGABRT)");
            if (end.Signalled)
                Fail("crashed (" + SignalName(end.Signal) + ")");
            if (end.TimedOut)
                Fail("closed its messages and did not end within " + std::to_string(EndTimeLimit.count()) + " ms");
            Fail("ended with exit status " + std::to_string(end.ExitStatus) +
                 " before its result (exit() in the kernel?)");
        }
        const TWorkerMessage m = ParseWorkerMessage(*line);
        if (m.Word == "alive") {
            // A sign of life only: the time limit starts again.
        } else if (m.Word == "progress") {
            s.LastProgress = m.Text;
        } else if (m.Word == "input") {
            if (!BytesOfHex(m.Text, s.CrashInput))
                s.CrashInput.clear();
        } else if (m.Word == "terminate") {
            s.Terminated = true;
        } else if (m.Word == "state") {
            const std::size_t space = m.Text.find(' ');
            unsigned long word = 0, mxcsr = 0;
            if (space != std::string::npos && ParseWord(m.Text.substr(0, space), word) &&
                ParseWord(m.Text.substr(space + 1), mxcsr))
                s.StateAfter = {word, mxcsr};
        } else if (m.Word == "error") {
            s.Child->Finish(EndTimeLimit);
            throw EKernelFault(KernelSubject(s.Kernel), m.Text);
        } else {
            return m;
        }
    }
}

void TKernelWorkerRun::Reply(const std::string& line)
{
    // A worker that has gone shows in the next Next.
    WriteAll(state_->Input.Write, line + "\n");
}

void TKernelWorkerRun::CloseInput() { state_->Input.CloseWrite(); }

void TKernelWorkerRun::Finish()
{
    TState& s = *state_;
    s.Input.CloseWrite();
    const TChildEnd end = s.Child->Finish(EndTimeLimit);
    if (end.TimedOut || end.Signalled || end.ExitStatus != 0)
        Fail("the worker did not end cleanly after its result (" + DescribeChildEnd(end, EndTimeLimit) + ")");
}

std::string TKernelWorkerRun::FloatStateChange() const
{
    const TState& s = *state_;
    if (!s.StateAfter)
        return {};
    std::string change;
    // Control words are compared on their defined bits; the MXCSR on all but
    // its exception flags, which a kernel may raise.
    const unsigned long wordBefore = s.ControlWordBefore & X87DefinedBits;
    const unsigned long wordAfter = s.StateAfter->first & X87DefinedBits;
    if (wordBefore != wordAfter)
        change = "control word " + HexWord(static_cast<unsigned>(wordBefore)) + " became " +
                 HexWord(static_cast<unsigned>(wordAfter));
    const unsigned long flags = 0x3F;
    if ((s.MxcsrBefore & ~flags) != (s.StateAfter->second & ~flags))
        change += (change.empty() ? "" : ", ") + std::string("MXCSR ") + HexWord(static_cast<unsigned>(s.MxcsrBefore)) +
                  " became " + HexWord(static_cast<unsigned>(s.StateAfter->second));
    return change;
}

std::vector<TLoadedKernel> CheckLibraryInWorker(const std::string& path)
{
    std::vector<TLoadedKernel> kernels;
    TPipe output;
    std::unique_ptr<TWatchedChild> child;
    try {
        child = std::make_unique<TWatchedChild>(TWatchedChild::TStart{
            KernelWorkerProgram(), {std::to_string(::getpid()), WorkerCheckLoad, path}, -1, output.Write});
    } catch (const std::system_error& e) {
        throw EKernelLibraryError("kernel library " + path + ": the kernel worker could not be started (" +
                                  e.what() + ")");
    }
    output.CloseWrite();
    auto refuse = [&](const std::string& why) {
        throw EKernelLibraryError("kernel library " + path + ": " + why);
    };
    std::string error;
    bool done = false;
    while (const std::optional<std::string> line = child->NextLine(KernelWorkerTimeLimit())) {
        const TWorkerMessage m = ParseWorkerMessage(*line);
        if (m.Word == "error")
            error = m.Text;
        else if (m.Word == "done")
            done = true;
        else if (m.Word == "kernel" && m.Text.size() > 4 && m.Text[0] >= '0' && m.Text[0] <= '2')
            kernels.push_back({static_cast<TPrecision>(m.Text[0] - '0'), m.Text.substr(4), path, m.Text.substr(2, 1)});
        // A process the start-up code left may hold the pipe open: the answer is in.
        if (!error.empty() || done)
            break;
    }
    const bool quiet = child->TimedOut();
    const TChildEnd end = child->Finish(EndTimeLimit);
    if (quiet)
        refuse("its start-up code did not return within " + std::to_string(KernelWorkerTimeLimit().count()) + " ms");
    if (!error.empty())
        throw EKernelLibraryError(error);
    if (end.Signalled)
        refuse(std::string("its start-up code ") + (end.Signal == SIGABRT ? "aborted" : "crashed") + " (" +
               SignalName(end.Signal) + ")");
    if (!done || end.TimedOut || end.ExitStatus != 0)
        refuse("its start-up code ended the process (" + DescribeChildEnd(end, EndTimeLimit) + ")");
    // Whatever reached standard output: the worker's own messages go to
    // descriptor 3, so this came from the library.
    const int flags = ::fcntl(output.Read, F_GETFL);
    if (flags >= 0)
        ::fcntl(output.Read, F_SETFL, flags | O_NONBLOCK);
    char byte;
    if (::read(output.Read, &byte, 1) == 1)
        refuse("its start-up code writes to standard output");
    return kernels;
}

void LoadKernelLibrariesIsolated(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths) {
        CheckLibraryInWorker(path);
        LoadKernelLibrary(path);
    }
}

} // namespace r2p
