// rect2polar-worker: runs one command on one kernel of a user's library, on
// behalf of rect2polar-cli or the window, and reports over descriptor 3
// (isolation/WorkerProtocol.h). Whatever the kernel does (crash, hang, exit,
// scribble, change the floating-point state) ends at most this process.
#include "isolation/WorkerProtocol.h"
#include "isolationaccuracy/AccuracyMessage.h"

#include "accuracy/UlpAccuracy.h"
#include "bench/BenchDataSets.h"
#include "bench/TimingEngine.h"
#include "kernels/Catalogue.h"
#include "kernels/KernelLibrary.h"
#include "kernels/NumberText.h"
#include "kernels/PrecisionTraits.h"
#include "platform/ChildProcess.h"
#include "platform/Counter.h"
#include "platform/CpuFeatures.h"
#include "platform/FloatEnvironment.h"
#include "platform/FpuTraps.h"
#include "validation/Batteries.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

namespace r2p {

namespace {
constexpr int MessageDescriptor = 3;
constexpr std::size_t MaxInputLineBytes = 4096;

// Writes a whole line to the program, from ordinary code or from a signal
// handler (write is async-signal-safe; nothing here allocates). A program
// that has gone ends the worker.
void SendRaw(const char* text, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(MessageDescriptor, text, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(120);
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

void Send(const std::string& word, const std::string& text = {})
{
    std::string line = word;
    if (!text.empty())
        line += ' ' + text;
    line += '\n';
    SendRaw(line.data(), line.size());
}

// The input record the kernel is on, kept by the tracking wrappers below so
// that a crash can name it. Read by the crash handler.
const void* volatile TrackedInput = nullptr;
volatile std::size_t TrackedInputBytes = 0;

// Set once the command has ended: an exit before it came from the kernel.
volatile bool CommandEnded = false;

void CrashHandler(int sig)
{
    const void* input = TrackedInput;
    const std::size_t bytes = TrackedInputBytes;
    if (input != nullptr && bytes > 0 && bytes <= 64) {
        static const char Digits[] = "0123456789ABCDEF";
        char line[8 + 2 * 64 + 1];
        std::size_t n = 0;
        for (char c : {'i', 'n', 'p', 'u', 't', ' '})
            line[n++] = c;
        const auto* p = static_cast<const unsigned char*>(input);
        for (std::size_t i = 0; i < bytes; ++i) {
            line[n++] = Digits[p[i] >> 4];
            line[n++] = Digits[p[i] & 0xF];
        }
        line[n++] = '\n';
        SendRaw(line, n);
    }
    // SA_RESETHAND has put the default action back: returning repeats the
    // fault (or abort raises again), and the worker ends by the signal.
    (void)sig;
}

void InstallCrashHandlers()
{
    // Its own stack, so that a kernel that overflows the stack is still named.
    static char alternate[1 << 16];
    stack_t st{};
    st.ss_sp = alternate;
    st.ss_size = sizeof alternate;
    if (::sigaltstack(&st, nullptr) != 0)
        throw std::runtime_error(std::string("sigaltstack: ") + std::strerror(errno));
    struct sigaction sa {};
    sa.sa_handler = CrashHandler;
    sa.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
    sigemptyset(&sa.sa_mask);
    // SIGUSR1: the program asks, before it kills a worker that went quiet.
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGTRAP, SIGABRT, SIGSYS, SIGUSR1})
        if (::sigaction(sig, &sa, nullptr) != 0)
            throw std::runtime_error(std::string("sigaction: ") + std::strerror(errno));
    std::set_terminate([] {
        Send("terminate");
        std::abort();
    });
    // A kernel that calls exit() is named with its input too.
    if (std::atexit([] {
            if (!CommandEnded)
                CrashHandler(0);
        }) != 0)
        throw std::runtime_error("atexit failed");
}

// The real kernel of each precision behind its tracking wrapper.
template <TPrecision P>
typename TPrecisionTraits<P>::TFunction RealKernel = nullptr;

// Every so many calls the wrapper says the worker is alive, so that a long
// battery or measurement is not taken for a kernel that does not return.
constexpr unsigned AliveEveryCalls = 1u << 14;
unsigned TrackedCalls = 0;

template <TPrecision P>
void TrackedKernel(const typename TPrecisionTraits<P>::TRect& in, typename TPrecisionTraits<P>::TPolar& out)
{
    if (++TrackedCalls % AliveEveryCalls == 0)
        SendRaw("alive\n", 6);
    TrackedInputBytes = sizeof in;
    TrackedInput = &in;
    RealKernel<P>(in, out);
}

struct TCommandLine {
    pid_t Parent = 0;
    std::string Command;
    std::string Library;
    TPrecision Precision = TPrecision::Extended;
    std::string Name;
    uint16_t ControlWord = X87StartControlWord;
    uint32_t Mxcsr = MxcsrDefault;
    std::vector<std::string> Extra;
};

[[noreturn]] void Usage()
{
    std::cerr << "rect2polar-worker: started by rect2polar-cli and rect2polar-bench; not a program to run by hand\n";
    std::exit(2);
}

unsigned long Number(const std::string& text)
{
    unsigned long value = 0;
    if (!ParseWord(text, value))
        Usage();
    return value;
}

TCommandLine ParseCommandLine(int argc, char** argv)
{
    if (argc < 4)
        Usage();
    TCommandLine c;
    c.Parent = static_cast<pid_t>(Number(argv[1]));
    c.Command = argv[2];
    c.Library = argv[3];
    if (c.Command == WorkerCheckLoad)
        return c;
    if (argc < 8)
        Usage();
    const unsigned long precision = Number(argv[4]);
    if (precision > 2)
        Usage();
    c.Precision = static_cast<TPrecision>(precision);
    c.Name = argv[5];
    c.ControlWord = static_cast<uint16_t>(Number(argv[6]));
    c.Mxcsr = static_cast<uint32_t>(Number(argv[7]));
    for (int i = 8; i < argc; ++i)
        c.Extra.emplace_back(argv[i]);
    return c;
}

// Loads the library as the program does; a fork in its start-up code shows
// as a child of this process (orphans of it come here too).
void LoadLibrary(const std::string& path)
{
    const pid_t self = ::getpid();
    LoadKernelLibrary(path);
    if (::getpid() != self)
        ::_exit(0);  // the copy the start-up code forked: it must say nothing
    int status;
    if (::waitpid(-1, &status, WNOHANG) != -1 || errno != ECHILD)
        throw EKernelLibraryError("kernel library " + path + ": its start-up code starts processes (fork)");
}

std::string NextInputLine()
{
    std::string line;
    if (!std::getline(std::cin, line))
        return {};
    if (line.size() > MaxInputLineBytes)
        line.resize(MaxInputLineBytes);
    return line;
}

// The control-word test's lists: each selection is applied here as the
// window's handlers apply it, and told to the program, which mirrors it.
struct TWorkerList {
    const char* Which;
    int Item;
    int Count;
    void Select(int item)
    {
        if (item == Item)
            return;
        Item = item;
        if (item >= 0 && item < Count) {
            if (std::string(Which) == "precision")
                SetX87Precision(PrecisionControlOfItem[item]);
            else
                SetX87Rounding(RoundingControlOfItem[item]);
        }
        Send("list", std::string(Which) + " " + std::to_string(item));
    }
};

void Validate(const TCommandLine& c)
{
    if (c.Extra.size() != 3)
        Usage();
    TWorkerList precision{"precision", static_cast<int>(Number(c.Extra[1])),
                          static_cast<int>(std::size(PrecisionControlOfItem))};
    TWorkerList rounding{"rounding", static_cast<int>(Number(c.Extra[2])),
                         static_cast<int>(std::size(RoundingControlOfItem))};
    auto ref = [](TWorkerList& list) {
        return TSelectionListRef{[&list] { return list.Item; }, [&list] { return list.Count; },
                                 [&list](int i) { list.Select(i); }};
    };
    const TControlWordTestHost host{ref(precision), ref(rounding), [] { Send("repaint"); },
                                    [](int ms) {
                                        Send("pause", std::to_string(ms));
                                        if (NextInputLine() != "go")
                                            ::_exit(121);  // the program has gone
                                    },
                                    static_cast<int>(Number(c.Extra[0]))};
    Send("progress", "the validation battery");
    bool passed = false;
    TValidationFailure failure;
    try {
        passed = RunValidationBattery(c.Precision, host, &failure);
    } catch (...) {
        // As in the program: any exception ends the run as a failed one.
        passed = false;
    }
    if (!passed && !failure.Empty())
        Send("failure", ValidationFailureJson(failure));
    Send("verdict", passed ? "passed" : "failed");
}

// During a benchmark run: a sign of life at most every AliveEveryNanoseconds,
// so that a kernel slow enough for a run to outlast the time limit is not
// taken for one that does not return. Checked every PassesPerProgress
// passes; the clock read and the rare write cost nothing measurable.
constexpr int64_t AliveEveryNanoseconds = 20'000'000;
int64_t LastAliveNanoseconds = 0;
// The system's monotonic clock in nanoseconds, as the timing engine reads it.
const TCounter AliveClock = SystemCounter();

void BenchAlive()
{
    int64_t now = 0;
    if (AliveClock.QueryCounter(now) && now - LastAliveNanoseconds >= AliveEveryNanoseconds) {
        LastAliveNanoseconds = now;
        SendRaw("alive\n", 6);
    }
}

void Bench(const TCommandLine& c)
{
    const std::optional<TTiming> timing = c.Extra.size() == 1 ? TimingOfWorkerArgument(c.Extra[0]) : std::nullopt;
    if (!timing)
        Usage();
    CreateBenchDataSets();
    Send("progress", "the benchmark run");
    AliveClock.QueryCounter(LastAliveNanoseconds);
    SetBenchProgress(BenchAlive);
    const TBenchMeasurement m = MeasureTiming(*timing, c.Precision);
    Send("bench", MeasurementJson(m));
}

// Each point of the benchmark's data set once, with the input tracked: run
// after a benchmark crashed, to name the point it crashed on.
void Locate(const TCommandLine& c)
{
    CreateBenchDataSets();
    DispatchPrecision(c.Precision, [&]<TPrecision P>(TPrecisionTag<P>) {
        for (bool aligned : {false, true}) {
            const auto arrays = BenchArrays<P>(aligned);
            for (int32_t k = 0; k < ArraySize; ++k) {
                // As the timing engine calls it: into a temporary, copied to the output array.
                typename TPrecisionTraits<P>::TPolar temporary;
                try {
                    TPrecisionTraits<P>::Slot()(arrays.Input[k], temporary);
                    arrays.Output[k] = temporary;
                    RaisePendingX87Exception();
                } catch (const EProcessorException&) {
                    // A trap is no crash: the run goes on to the next point.
                }
            }
        }
        return 0;
    });
    Send("progress", "none of the benchmark's points alone");
}

void Accuracy(const TCommandLine& c, int index)
{
    if (c.Extra.size() != 2)
        Usage();
    const int points = static_cast<int>(Number(c.Extra[0]));
    const uint64_t seed = Number(c.Extra[1]);
    Send("progress", "the accuracy measurement");
    const std::vector<TKernelAccuracy> results = MeasureAccuracy(c.Precision, {index}, points, seed);
    Send("accuracy", AccuracyJson(results.at(0)));
}

// One input record a line of standard input, each answered at once.
void Convert(const TCommandLine& c)
{
    DispatchPrecision(c.Precision, [&]<TPrecision P>(TPrecisionTag<P>) {
        using T = TPrecisionTraits<P>;
        Send("progress", "ready");
        for (std::string line = NextInputLine(); !line.empty(); line = NextInputLine()) {
            std::vector<unsigned char> bytes;
            if (!BytesOfHex(line, bytes) || bytes.size() != sizeof(typename T::TRect)) {
                Send("error", "the kernel worker got an input record it cannot read");
                return 0;
            }
            typename T::TRect in;
            std::memcpy(&in, bytes.data(), sizeof in);
            typename T::TPolar out{};
            try {
                T::Slot()(in, out);
                RaisePendingX87Exception();
            } catch (const EProcessorException& e) {
                Send("trap", std::to_string(static_cast<int>(e.Kind())));
                continue;
            }
            Send("result", HexOfBytes(&out, sizeof out));
        }
        return 0;
    });
}

void CheckLoad(const TCommandLine& c)
{
    LoadLibrary(c.Library);
    // The kernels the library added, each as "PRECISION DIGIT NAME" with the
    // alignment digit of its entry address (names hold no line break: the
    // loader checked them).
    for (TPrecision p : AllPrecisions)
        DispatchPrecision(p, [p]<TPrecision P>(TPrecisionTag<P>) {
            const auto catalogue = TPrecisionTraits<P>::Catalogue();
            for (std::size_t i = BuiltInCount(p); i < catalogue.size(); ++i)
                Send("kernel", std::to_string(static_cast<int>(p)) + " " + AlignmentDigit(catalogue[i].Function) + " " +
                                   catalogue[i].Name);
            return 0;
        });
    CommandEnded = true;
    Send("done");
}

int Run(const TCommandLine& c)
{
    if (c.Command == WorkerCheckLoad) {
        CheckLoad(c);
        return 0;
    }
    LoadLibrary(c.Library);
    const int index = CatalogueIndex(c.Precision, c.Name);
    if (index < 0 || CatalogueSource(c.Precision, index) == nullptr)
        throw std::runtime_error("the library no longer lists the kernel");
    DetectCPUFeatures();
    // The timed command calls the kernel itself; the others through the
    // tracking wrapper, which keeps the input for a crash report.
    if (c.Command != WorkerBench) {
        DispatchPrecision(c.Precision, [&]<TPrecision P>(TPrecisionTag<P>) {
            RealKernel<P> = TPrecisionTraits<P>::Catalogue()[static_cast<std::size_t>(index)].Function;
            SetCatalogueFunction(index, TrackedKernel<P>);
            return 0;
        });
    }
    BindKernel(c.Precision, index);
    // The program's floating-point state, as if the kernel ran there.
    WriteX87ControlWord(c.ControlWord);
    WriteMXCSR(c.Mxcsr);
    if (c.Command == WorkerValidate)
        Validate(c);
    else if (c.Command == WorkerBench)
        Bench(c);
    else if (c.Command == WorkerLocate)
        Locate(c);
    else if (c.Command == WorkerAccuracy)
        Accuracy(c, index);
    else if (c.Command == WorkerConvert)
        Convert(c);
    else
        Usage();
    const uint16_t word = ReadX87ControlWord();
    const uint32_t mxcsr = ReadMXCSR();
    Send("state", HexWord(word) + " " + HexWord(mxcsr));
    CommandEnded = true;
    Send("done");
    return 0;
}
} // namespace

} // namespace r2p

using namespace r2p;

int main(int argc, char** argv)
{
    const TCommandLine c = ParseCommandLine(argc, argv);
    EndWithParent(c.Parent);
    // Processes a library's start-up code leaves behind come to this one,
    // so that LoadLibrary sees them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    try {
        InstallCrashHandlers();
        return Run(c);
    } catch (const std::exception& e) {
        TScopedX87Masked masked;
        CommandEnded = true;
        Send("error", e.what());
        return 1;
    }
}
