// rect2polar-worker: the calling machine for one kernel of a user's library,
// on behalf of rect2polar-cli or the window (isolation/WorkerProtocol.h). It
// loads the program's sealed copy of the library from descriptor 4, calls
// the kernel on the records it is sent and returns facts; it judges nothing.
// Whatever the kernel does (crash, hang, exit, scribble, change the
// floating-point state, print) ends at most this process.
#include "isolation/WorkerProtocol.h"
#include "worker/KernelLoader.h"

#include "bench/BenchDataSets.h"
#include "bench/TimingEngine.h"
#include "kernels/Catalogue.h"
#include "kernels/KernelRunner.h"
#include "kernels/PrecisionTraits.h"
#include "platform/ChildProcess.h"
#include "platform/CpuFeatures.h"
#include "platform/FloatEnvironment.h"
#include "platform/FpuTraps.h"
#include "platform/WorkerSandbox.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <functional>
#include <exception>
#include <string>
#include <vector>

namespace r2p {

namespace {
constexpr int RequestDescriptor = 0;
// Exit statuses of the worker's own ends (the program reads the frames first).
constexpr int ExitProgramGone = 120;
constexpr int ExitBadRequest = 121;
constexpr int ExitRefused = 1;

// Writes all of the bytes to the program, from ordinary code or from a
// signal handler (write is async-signal-safe). A program that has gone ends
// the worker.
void SendRaw(const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(WorkerMessageDescriptor, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            ::_exit(ExitProgramGone);
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void Send(TFrameKind kind, const std::vector<unsigned char>& payload = {})
{
    const std::vector<unsigned char> frame = EncodeFrame(kind, payload);
    SendRaw(frame.data(), frame.size());
}

// The call of the batch being made, and the library's base address, for
// the crash handler's last words.
volatile uint32_t CurrentCall = TCrash::NoCall;
const void* LibraryBase = nullptr;

// Appends little-endian bytes to a buffer without allocating.
struct TRawFrame {
    unsigned char Bytes[512];
    std::size_t Size = 5;
    template <class T>
    void Put(T value)
    {
        for (std::size_t i = 0; i < sizeof value && Size < sizeof Bytes; ++i)
            Bytes[Size++] = static_cast<unsigned char>(static_cast<uint64_t>(value) >> (8 * i));
    }
    void Text(const char* text)
    {
        std::size_t n = text ? std::strlen(text) : 0;
        n = std::min<std::size_t>(n, 200);
        Put(static_cast<uint16_t>(n));
        for (std::size_t i = 0; i < n; ++i)
            Bytes[Size++] = static_cast<unsigned char>(text[i]);
    }
    void Send(TFrameKind kind)
    {
        const auto length = static_cast<uint32_t>(Size - 5);
        for (std::size_t i = 0; i < 4; ++i)
            Bytes[i] = static_cast<unsigned char>(length >> (8 * i));
        Bytes[4] = static_cast<unsigned char>(kind);
        SendRaw(Bytes, Size);
    }
};

// The last words of a worker about to end: the signal (-1 for an exception
// that could not be delivered), the call of the batch it was on, and where.
void SendCrash(int32_t sig, uint64_t address = 0, uint64_t offset = 0, const char* symbol = nullptr,
               uint64_t symbolOffset = 0)
{
    TRawFrame f;
    f.Put(sig);
    f.Put(static_cast<uint32_t>(CurrentCall));
    f.Put(address);
    f.Put(offset);
    f.Text(symbol);
    f.Put(symbolOffset);
    f.Send(TFrameKind::Crash);
}

void CrashHandler(int sig, siginfo_t*, void* context)
{
    uint64_t address = 0;
    if (context != nullptr)
        address = static_cast<uint64_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
    uint64_t offset = 0, symbolOffset = 0;
    const char* symbol = nullptr;
    Dl_info info{};
    // dladdr takes the loader's lock; a crash inside the loader itself is
    // not what a kernel does, and the process ends either way.
    if (address != 0 && LibraryBase != nullptr && ::dladdr(reinterpret_cast<void*>(address), &info) != 0 &&
        info.dli_fbase == LibraryBase) {
        offset = address - reinterpret_cast<uint64_t>(info.dli_fbase);
        if (info.dli_sname != nullptr && info.dli_saddr != nullptr) {
            symbol = info.dli_sname;
            symbolOffset = address - reinterpret_cast<uint64_t>(info.dli_saddr);
        }
    }
    SendCrash(sig, address, offset, symbol, symbolOffset);
    // SA_RESETHAND has put the default action back: the signal sent again
    // ends the worker by it (abort's own sigaction would be a forbidden call).
    if (sig > 0)
        ::raise(sig);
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
    sa.sa_sigaction = CrashHandler;
    sa.sa_flags = static_cast<int>(SA_SIGINFO | SA_RESETHAND | SA_NODEFER | SA_ONSTACK);
    sigemptyset(&sa.sa_mask);
    // SIGUSR1: the program asks, before it kills a worker that went quiet.
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGTRAP, SIGABRT, SIGUSR1})
        if (::sigaction(sig, &sa, nullptr) != 0)
            throw std::runtime_error(std::string("sigaction: ") + std::strerror(errno));
    std::set_terminate([] {
        SendCrash(-1);  // an exception that could not be delivered
        std::abort();
    });
    // A kernel that calls exit() is named with its call too.
    if (std::atexit([] {
            if (CurrentCall != TCrash::NoCall)
                CrashHandler(0, nullptr, nullptr);
        }) != 0)
        throw std::runtime_error("atexit failed");
}

// The sandbox's line for a stopped call, "forbidden NAME\n", as a frame.
void SendForbidden(const char* line, std::size_t size)
{
    constexpr std::size_t WordBytes = sizeof "forbidden " - 1;
    char name[160] = {};
    if (size > WordBytes)
        std::memcpy(name, line + WordBytes, std::min(size - WordBytes - 1, sizeof name - 1));
    // The call it was on, as a crash names it.
    SendCrash(SIGSYS);
    TRawFrame f;
    f.Put(int32_t{0});
    f.Text(name);
    f.Send(TFrameKind::Forbidden);
}

// The limits, the descriptors and the first filter, in the order each needs
// (WorkerSandbox.h); R2P_WORKER_UNSANDBOXED=1 leaves all of them off, to run
// a kernel under a debugger or with core files.
bool Unsandboxed()
{
    const char* value = std::getenv("R2P_WORKER_UNSANDBOXED");
    return value != nullptr && std::string(value) == "1";
}

void EnterSandboxBeforeLoad(uint64_t fileSizeBytes)
{
    if (Unsandboxed())
        return;
    CloseDescriptorsExcept({0, 1, 2, WorkerMessageDescriptor, WorkerLibraryDescriptor});
    TWorkerLimits limits;
    if (const char* megabytes = std::getenv("R2P_WORKER_ADDRESS_SPACE_MB")) {
        unsigned long value = 0;
        if (!ParseWord(megabytes, value) || value < 64 || value > (1ul << 30))
            throw std::runtime_error("R2P_WORKER_ADDRESS_SPACE_MB must be a number of megabytes from 64 up");
        limits.AddressSpaceBytes = uint64_t{value} << 20;
    }
    limits.FileSizeBytes = fileSizeBytes;
    ApplyWorkerLimits(limits);
    EnterSandbox(TSandboxStage::BeforeLoad);
}

void EnterSandboxAfterLoad()
{
    if (!Unsandboxed())
        EnterSandbox(TSandboxStage::AfterLoad);
}

struct TCommandLine {
    pid_t Parent = 0;
    std::string Mode;
    std::string Library;
    TPrecision Precision = TPrecision::Extended;
    std::string Name;
};

[[noreturn]] void Usage()
{
    static const char text[] =
        "rect2polar-worker: started by rect2polar-cli and rect2polar-bench; not a program to run by hand\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(2);
}

TCommandLine ParseCommandLine(int argc, char** argv)
{
    if (argc < 4)
        Usage();
    TCommandLine c;
    unsigned long parent = 0;
    if (!ParseWord(argv[1], parent))
        Usage();
    c.Parent = static_cast<pid_t>(parent);
    c.Mode = argv[2];
    c.Library = argv[3];
    if (c.Mode == WorkerList && argc == 4)
        return c;
    unsigned long precision = 0;
    if (!(c.Mode == WorkerServe && argc == 6))
        Usage();
    if (!ParseWord(argv[4], precision) || precision > 2)
        Usage();
    c.Precision = static_cast<TPrecision>(precision);
    c.Name = argv[5];
    return c;
}

// Loads the program's copy of the library; a fork in its start-up code
// shows as a child of this process (orphans of it come here too).
void LoadLibrary(TCatalogue& catalogue, const std::string& shownAs)
{
    if (shownAs.empty())
        return;  // a built-in kernel: its code is this program's own
    const pid_t self = ::getpid();
    LoadKernelLibrary(catalogue, "/proc/self/fd/" + std::to_string(WorkerLibraryDescriptor), shownAs);
    if (::getpid() != self)
        ::_exit(0);  // the copy the start-up code forked: it must say nothing
    int status;
    if (::waitpid(-1, &status, WNOHANG) != -1 || errno != ECHILD)
        throw EKernelLibraryError("kernel library " + shownAs + ": its start-up code starts processes (fork)");
}

void List(const TCatalogue& catalogue)
{
    // What the start-up code printed reaches the program now, not at an exit.
    std::fflush(nullptr);
    for (TPrecision p : AllPrecisions)
        for (std::size_t i = catalogue.BuiltInCount(p); i < catalogue.Names(p).size(); ++i)
            Send(TFrameKind::Kernel, EncodeKernel({p, catalogue.EntryDigit(p, static_cast<int>(i))[0],
                                                   catalogue.Names(p)[i], catalogue.ArrayEntry(p, static_cast<int>(i))}));
    Send(TFrameKind::Ready);
}

// The next request, or nullopt when the program closed its end.
std::optional<TFrame> NextRequest(TFrameReader& reader)
{
    for (;;) {
        std::optional<TFrame> frame;
        try {
            frame = reader.Take();
        } catch (const EProtocolError&) {
            ::_exit(ExitBadRequest);
        }
        if (frame)
            return frame;
        unsigned char chunk[65536];
        const ssize_t n = ::read(RequestDescriptor, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return std::nullopt;
        reader.Append(chunk, static_cast<std::size_t>(n));
    }
}

void Call(TPrecision precision, const TFrame& request)
{
    std::vector<TCallRow> calls;
    try {
        calls = DecodeCalls(precision, request.Payload);
    } catch (const EProtocolError&) {
        ::_exit(ExitBadRequest);
    }
    TSlotRunner session(precision);
    TBatchFacts facts;
    facts.Calls.reserve(calls.size());
    CurrentCall = 0;
    facts.Trap = session
                     .Visit(calls,
                            [&facts](std::size_t i, const TCallFacts& call) {
                                facts.Calls.push_back(call);
                                CurrentCall = static_cast<uint32_t>(i + 1);
                                return true;
                            })
                     .Trap;
    CurrentCall = TCrash::NoCall;
    // A kernel's printing reaches the program with the batch that made it.
    std::fflush(nullptr);
    Send(TFrameKind::Facts, EncodeFacts(precision, facts));
}

void RunEnded(int32_t run, int64_t elapsed)
{
    Send(TFrameKind::RunEnded, EncodeRunEnded({static_cast<uint32_t>(run), elapsed}));
}

void Time(TPrecision precision, const TFrame& request)
{
    TTimeRequest t;
    try {
        t = DecodeTime(request.Payload);
    } catch (const EProtocolError&) {
        ::_exit(ExitBadRequest);
    }
    LoadX87ControlWord(t.ControlWord);
    WriteMXCSR(t.Mxcsr);
    SetBenchRunEnded(RunEnded);
    const TBenchMeasurement m = MeasureTiming(t.Timing, precision);
    SetBenchRunEnded(nullptr);
    const uint64_t digest = DispatchPrecision(precision, [&]<TPrecision P>(TPrecisionTag<P>) {
        const auto arrays = BenchArrays<P>(t.Timing == TTiming::Bench2);
        return OutputDigest(precision, reinterpret_cast<const unsigned char*>(arrays.Output),
                            static_cast<std::size_t>(ArraySize));
    });
    Send(TFrameKind::Timed, EncodeTimed({m.Frequency, digest}));
}

// The points a timing over the user's points runs on, as the program sent them.
std::vector<unsigned char> TimedPoints;

void KeepPoints(TPrecision precision, const TFrame& request)
{
    std::vector<unsigned char> records;
    try {
        records = DecodePoints(precision, request.Payload);
    } catch (const EProtocolError&) {
        ::_exit(ExitBadRequest);
    }
    if (TimedPoints.size() / RecordSize(precision) + records.size() / RecordSize(precision) > MaxTimedPoints)
        ::_exit(ExitBadRequest);
    TimedPoints.insert(TimedPoints.end(), records.begin(), records.end());
}

// A timing over the points kept, by the request's passes under its control
// word and MXCSR: the end of each run is reported, then the frequency and
// the outputs' digest. measure(count, passes, outputs) times the points.
void TimeKept(TPrecision precision, const TFrame& request,
              const std::function<TBenchMeasurement(std::size_t, int32_t, unsigned char*)>& measure)
{
    TTimeDataRequest t;
    try {
        t = DecodeTimeData(request.Payload);
    } catch (const EProtocolError&) {
        ::_exit(ExitBadRequest);
    }
    const std::size_t count = TimedPoints.size() / RecordSize(precision);
    if (count == 0)
        ::_exit(ExitBadRequest);
    LoadX87ControlWord(t.ControlWord);
    WriteMXCSR(t.Mxcsr);
    std::vector<unsigned char> outputs(TimedPoints.size());
    SetBenchRunEnded(RunEnded);
    const TBenchMeasurement m = measure(count, static_cast<int32_t>(t.Passes), outputs.data());
    SetBenchRunEnded(nullptr);
    TimedPoints.clear();
    Send(TFrameKind::Timed, EncodeTimed({m.Frequency, OutputDigest(precision, outputs.data(), count)}));
}

// A timing of the kernel over the points kept: each pass one call a point.
void TimeData(TPrecision precision, const TFrame& request)
{
    TimeKept(precision, request, [precision](std::size_t count, int32_t passes, unsigned char* outputs) {
        return MeasureData(precision, TimedPoints.data(), count, passes, outputs);
    });
}

// One call of the array entry on the records sent, placed at the offset
// asked past a 64-byte boundary, into an output buffer of guard bytes.
void ArrayCall(TPrecision precision, TArrayKernel array, const TFrame& request)
{
    TArrayCall call;
    try {
        call = DecodeArrayCall(precision, request.Payload);
    } catch (const EProtocolError&) {
        ::_exit(ExitBadRequest);
    }
    constexpr std::size_t Boundary = 64;
    const std::size_t n = call.In.size() / RecordSize(precision);
    alignas(Boundary) static unsigned char in[Boundary + MaxArrayCallRecords * MaxRecordBytes];
    alignas(Boundary) static unsigned char out[Boundary + MaxArrayCallRecords * MaxRecordBytes + ArrayGuardBytes];
    std::memset(in, 0, sizeof in);
    if (!call.In.empty()) // a call of no records sends none (and memcpy takes no null pointer)
        std::memcpy(in + call.Offset, call.In.data(), call.In.size());
    std::memset(out, ArrayGuardByte, sizeof out);
    TArrayFacts facts;
    LoadX87ControlWord(call.ControlWord);
    WriteMXCSR(call.Mxcsr);
    CurrentCall = 0;
    try {
        array(in + call.Offset, out + call.Offset, n);
        facts.ControlWordAfter = ReadX87ControlWord();
        facts.MxcsrAfter = ReadMXCSR();
    } catch (const EProcessorException& trap) {
        facts.Trap = trap.Kind();
        facts.ControlWordAfter = ReadX87ControlWord();
        facts.MxcsrAfter = ReadMXCSR();
    }
    CurrentCall = TCrash::NoCall;
    facts.Out.assign(out + call.Offset, out + call.Offset + n * RecordSize(precision) + ArrayGuardBytes);
    std::fflush(nullptr);
    Send(TFrameKind::ArrayFacts, EncodeArrayFacts(precision, facts));
}

// A timing of the array entry over the points kept: each pass one call.
void TimeArray(TPrecision precision, TArrayKernel array, const TFrame& request)
{
    TimeKept(precision, request, [precision, array](std::size_t count, int32_t passes, unsigned char* outputs) {
        return MeasureArrayData(precision, array, TimedPoints.data(), count, passes, outputs);
    });
}

void Serve(const TCatalogue& catalogue, const TCommandLine& c)
{
    const int index = catalogue.Index(c.Precision, c.Name);
    if (index < 0 || (catalogue.Source(c.Precision, index) == nullptr) != c.Library.empty())
        throw std::runtime_error("the library no longer lists the kernel '" + c.Name + "' " + PrecisionText(c.Precision));
    catalogue.Bind(c.Precision, index);
    DispatchPrecision(c.Precision, [&]<TPrecision P>(TPrecisionTag<P>) {
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(TPrecisionTraits<P>::Slot()), &info) != 0)
            LibraryBase = info.dli_fbase;
        return 0;
    });
    // A built-in kernel has no array entry: a request for one is a bad request.
    const TArrayKernel array = c.Library.empty() ? nullptr : LoadedArrayEntry(c.Precision, c.Name);
    DetectCPUFeatures();
    CreateBenchDataSets();
    const uint16_t word = ReadX87ControlWord();
    const uint32_t mxcsr = ReadMXCSR();
    Send(TFrameKind::Ready);
    TFrameReader reader;
    while (const std::optional<TFrame> request = NextRequest(reader)) {
        if (request->Kind == TFrameKind::Call)
            Call(c.Precision, *request);
        else if (request->Kind == TFrameKind::Time)
            Time(c.Precision, *request);
        else if (request->Kind == TFrameKind::Points)
            KeepPoints(c.Precision, *request);
        else if (request->Kind == TFrameKind::TimeData)
            TimeData(c.Precision, *request);
        else if (request->Kind == TFrameKind::ArrayCall && array != nullptr)
            ArrayCall(c.Precision, array, *request);
        else if (request->Kind == TFrameKind::TimeArray && array != nullptr)
            TimeArray(c.Precision, array, *request);
        else
            ::_exit(ExitBadRequest);
        LoadX87ControlWord(word);
        WriteMXCSR(mxcsr);
    }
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
        InstallForbiddenCallHandler(SendForbidden, "forbidden");
        // Standard output and error are the program's pipe: nothing is a file.
        EnterSandboxBeforeLoad(0);
        // The worker's lists: the built-in kernels and the library's.
        TCatalogue catalogue;
        LoadLibrary(catalogue, c.Library);
        EnterSandboxAfterLoad();
        if (c.Mode == WorkerList)
            List(catalogue);
        else
            Serve(catalogue, c);
    } catch (const std::exception& e) {
        TScopedX87Masked masked;
        Send(TFrameKind::Error, EncodeText(e.what()));
        ::_exit(ExitRefused);
    }
    // No exit code of the library's runs: what it would do at exit is not
    // the kernel's work.
    ::_exit(0);
}
