#include "validation/ContractCheck.h"
#include "validation/RobustnessChecks.h"

#include "kernels/NumberText.h"
#include "kernels/PrecisionTraits.h"
#include "platform/FloatEnvironment.h"
#include "platform/ChildProcess.h"
#include "platform/FpuTraps.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

namespace r2p {

// libgcc's lookup of the call frame information that covers an address: what
// the unwinder itself asks when an exception crosses a frame.
extern "C" const void* _Unwind_Find_FDE(void* pc, void* bases);

namespace {
using TClock = std::chrono::steady_clock;

constexpr uint32_t MxcsrTowardZero = 0x7F80;  // every exception masked, rounding toward zero
constexpr unsigned char Markers[] = {0xA5, 0x5A};
constexpr std::size_t RecordOffsetInPage = 1000;
constexpr int RecordAlignmentRange = 16;

// What a probe found, as the child sends it to the parent.
struct TFinding {
    bool Held = true;
    std::string Detail;
};

// The probe's line protocol, child to parent, one line each: "P WHAT"
// before each step, so that a crash or a hang can be told with its input,
// then the verdict, "H DETAIL" (held) or "B DETAIL" (broken).
namespace ProbeProtocol {
constexpr char Progress = 'P', Held = 'H', Broken = 'B';

std::string Line(char tag, const std::string& text) { return std::string{tag, ' '} + text; }

// What the parent gathers from the lines: the last step begun, and the
// verdict when one came (the last line that was no progress line; an empty
// line is none).
struct TReport {
    std::string LastProgress;
    std::optional<TFinding> Verdict;
    void Add(const std::string& line)
    {
        if (line.size() >= 2 && line[0] == Progress && line[1] == ' ')
            LastProgress = line.substr(2);
        else if (line.empty())
            Verdict.reset();
        else
            Verdict = TFinding{line[0] == Held, line.size() > 2 ? line.substr(2) : ""};
    }
};
} // namespace ProbeProtocol

// The child's channel to the parent.
class TChannel {
public:
    explicit TChannel(int fd) : fd_(fd) {}
    void Progress(const std::string& what) const { Send(ProbeProtocol::Line(ProbeProtocol::Progress, what)); }
    void Result(const TFinding& f) const
    {
        Send(ProbeProtocol::Line(f.Held ? ProbeProtocol::Held : ProbeProtocol::Broken, f.Detail));
    }

private:
    void Send(std::string line) const
    {
        line += '\n';
        const char* p = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, p, left);
            if (n <= 0 && errno != EINTR)
                return;
            if (n > 0) {
                p += n;
                left -= static_cast<std::size_t>(n);
            }
        }
    }
    int fd_;
};

using TProbeRun = std::function<TFinding(const TChannel&)>;

// The probe's side after the fork: runs it, sends the verdict, ends.
[[noreturn]] void RunProbeInChild(pid_t parent, int messages, const TProbeRun& probe, bool forked = true)
{
    // A check that is killed takes its probe with it (a worker has seen to
    // that at its start).
    if (forked)
        EndWithParent(parent);
    // The kernel's own faults must end the child, whatever the parent
    // installed for them (a worker started afresh has the defaults, and may
    // no longer change them). signal fails only for an invalid number or for
    // SIGKILL and SIGSTOP, which these are not.
    if (forked)
        for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGTRAP})
            ::signal(sig, SIG_DFL);
    const TChannel channel(messages);
    TFinding finding;
    try {
        finding = probe(channel);
    } catch (const std::exception& e) {
        finding = {false, std::string("raised \"") + e.what() + "\""};
    }
    channel.Result(finding);
    ::_exit(0);
}

// Step 1, spawn: the probe in a forked child (the kernel under test lives in
// this process's memory), watched through the read end of its pipe. Throws
// std::system_error when the pipe or the fork fails.
std::unique_ptr<TWatchedChild> SpawnProbe(const TProbeRun& probe)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    // Nothing buffered may be written twice.
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) {
        const int error = errno;
        ::close(fds[0]);
        ::close(fds[1]);
        throw std::system_error(error, std::generic_category(), "fork");
    }
    if (pid == 0) {
        ::close(fds[0]);
        RunProbeInChild(parent, fds[1], probe);
    }
    ::close(fds[1]);
    return std::make_unique<TWatchedChild>(pid, fds[0]);
}

std::chrono::milliseconds TimeLeft(TClock::time_point deadline)
{
    return std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()),
                    std::chrono::milliseconds{0});
}

// Step 2, collect: the probe's lines until its pipe closes or the deadline.
ProbeProtocol::TReport CollectProbeLines(TWatchedChild& child, TClock::time_point deadline)
{
    ProbeProtocol::TReport report;
    while (const std::optional<std::string> line = child.NextLine(TimeLeft(deadline)))
        report.Add(*line);
    return report;
}

// Step 3, reap or kill: the pipe may close before the child ends (a kernel
// that closes the descriptors it inherited and runs on), so the same
// deadline still holds.
TChildEnd ReapProbe(TWatchedChild& child, TClock::time_point deadline) { return child.Finish(TimeLeft(deadline)); }

// Step 4, describe: the property's result from what came and how the child
// ended; crashNote may add a word on a signal.
TPropertyResult DescribeProbe(const char* property, std::chrono::milliseconds timeLimit,
                              const ProbeProtocol::TReport& report, const TChildEnd& end,
                              const std::function<std::string(int)>& crashNote)
{
    TPropertyResult result;
    result.Property = property;
    const std::string on = report.LastProgress.empty() ? "" : " on " + report.LastProgress;
    if (end.TimedOut) {
        result.Status = TProbeStatus::DidNotReturn;
        result.Detail = "no return within " + std::to_string(timeLimit.count()) + " ms" + on;
    } else if (report.Verdict) {
        result.Status = report.Verdict->Held ? TProbeStatus::Held : TProbeStatus::Broken;
        result.Detail = report.Verdict->Detail;
    } else {
        result.Status = TProbeStatus::Crashed;
        result.Detail = DescribeChildEnd(end, timeLimit) + on;
        if (crashNote && end.Signalled) {
            const std::string note = crashNote(end.Signal);
            if (!note.empty())
                result.Detail += " (" + note + ")";
        }
    }
    return result;
}

// Runs one probe in a child process with a time limit: a fork of this
// process for a kernel in its memory, else the child the spawner starts.
TPropertyResult RunProbe(const char* property, std::chrono::milliseconds timeLimit, const TProbeRun& probe,
                         const std::function<std::string(int)>& crashNote, const std::function<std::unique_ptr<TWatchedChild>()>& spawn)
{
    std::unique_ptr<TWatchedChild> child;
    try {
        child = spawn ? spawn() : SpawnProbe(probe);
    } catch (const std::system_error& e) {
        return {property, TProbeStatus::Crashed, "could not start the probe: " + e.code().message()};
    }
    const auto deadline = TClock::now() + timeLimit;
    const ProbeProtocol::TReport report = CollectProbeLines(*child, deadline);
    const TChildEnd end = ReapProbe(*child, deadline);
    return DescribeProbe(property, timeLimit, report, end, crashNote);
}

std::size_t PageSize()
{
    const long size = ::sysconf(_SC_PAGESIZE);
    if (size <= 0)
        throw std::system_error(errno, std::generic_category(), "sysconf(_SC_PAGESIZE) failed");
    return static_cast<std::size_t>(size);
}

// Pages with a guard page (no access) after them, for records placed
// against the guard.
class TGuardedPages {
public:
    explicit TGuardedPages(std::size_t dataPages) : page_(PageSize()), size_((dataPages + 2) * page_)
    {
        void* p = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::system_error(errno, std::generic_category(), "mmap of the probe's pages failed");
        base_ = static_cast<unsigned char*>(p);
        // Guard before the data and after it. Without the guards a record
        // placed against them would not show an access past its end.
        if (::mprotect(base_, page_, PROT_NONE) != 0 || ::mprotect(base_ + size_ - page_, page_, PROT_NONE) != 0) {
            const int error = errno;
            ::munmap(base_, size_);
            throw std::system_error(error, std::generic_category(), "mprotect of a guard page failed");
        }
    }
    // munmap fails only for a range that mmap did not return; this one did.
    ~TGuardedPages() { ::munmap(base_, size_); }
    TGuardedPages(const TGuardedPages&) = delete;
    TGuardedPages& operator=(const TGuardedPages&) = delete;
    unsigned char* DataStart() const { return base_ + page_; }
    unsigned char* DataEnd() const { return base_ + size_ - page_; }

private:
    std::size_t page_;
    std::size_t size_;
    unsigned char* base_ = nullptr;
};

template <TPrecision P>
struct TShape {
    using T = TPrecisionTraits<P>;
    using TField = typename T::TField;
    static constexpr std::size_t ValueBytes = FieldValueBytes<TField>;
    static constexpr std::size_t Second = sizeof(TField);      // offset of Y and Angle
    static constexpr std::size_t RecordBytes = 2 * sizeof(TField);
};

// Ordinary points: no overflow, no underflow, no special values.
constexpr long double OrdinaryPoints[][2] = {
    {3, 4}, {1, 1}, {-2.5L, 7}, {0.001L, -5}, {-0.75L, -0.25L}, {1000, 0.001L},
};

template <TPrecision P>
std::string PointText(long double x, long double y)
{
    return "X = " + ShortestText(static_cast<typename TShape<P>::TField>(x)) +
           ", Y = " + ShortestText(static_cast<typename TShape<P>::TField>(y));
}

std::string WordText(uint16_t word)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", word);
    return text;
}

// Writes a point's record bytes at a place (any address).
template <TPrecision P>
void PutRecord(unsigned char* at, long double x, long double y)
{
    using S = TShape<P>;
    typename S::TField fx, fy;
    {
        TScopedX87Masked masked;
        fx = static_cast<typename S::TField>(x);
        fy = static_cast<typename S::TField>(y);
    }
    std::memcpy(at, &fx, S::ValueBytes);
    std::memcpy(at + S::Second, &fy, S::ValueBytes);
}

// The kernel called on records at any address: references to records at odd
// addresses are the point of the check.
template <TPrecision P>
__attribute__((no_sanitize("alignment"))) void CallAt(typename TPrecisionTraits<P>::TFunction kernel,
                                                       const unsigned char* rect, unsigned char* polar)
{
    using T = TPrecisionTraits<P>;
    kernel(*reinterpret_cast<const typename T::TRect*>(rect), *reinterpret_cast<typename T::TPolar*>(polar));
}

// The aligned result bytes of a point: Radius value bytes, then Angle's.
template <TPrecision P>
std::vector<unsigned char> AlignedResult(typename TPrecisionTraits<P>::TFunction kernel, long double x, long double y)
{
    using S = TShape<P>;
    alignas(64) unsigned char rect[S::RecordBytes] = {};
    alignas(64) unsigned char polar[S::RecordBytes] = {};
    PutRecord<P>(rect, x, y);
    CallAt<P>(kernel, rect, polar);
    RaisePendingX87Exception();
    std::vector<unsigned char> bytes(polar, polar + S::ValueBytes);
    bytes.insert(bytes.end(), polar + S::Second, polar + S::Second + S::ValueBytes);
    return bytes;
}

template <TPrecision P>
bool SameResult(const unsigned char* polar, const std::vector<unsigned char>& expected)
{
    using S = TShape<P>;
    return std::memcmp(polar, expected.data(), S::ValueBytes) == 0 &&
           std::memcmp(polar + S::Second, expected.data() + S::ValueBytes, S::ValueBytes) == 0;
}

template <TPrecision P>
bool IsValueByte(std::size_t offset)
{
    using S = TShape<P>;
    return offset < S::ValueBytes || (offset >= S::Second && offset < S::Second + S::ValueBytes);
}

// Restores the start-up environment at the end of a probe step.
struct TStartEnvironment {
    ~TStartEnvironment()
    {
        WriteX87ControlWord(X87StartControlWord);
        WriteMXCSR(MxcsrDefault);
    }
};

template <TPrecision P>
TFinding ProbeReturns(typename TPrecisionTraits<P>::TFunction kernel, const TChannel& channel)
{
    TStartEnvironment restore;
    for (uint16_t word : TwelveControlWords())
        for (const auto& pt : OrdinaryPoints) {
            channel.Progress("control word " + WordText(word) + ", " + PointText<P>(pt[0], pt[1]));
            WriteX87ControlWord(word);
            try {
                AlignedResult<P>(kernel, pt[0], pt[1]);
            } catch (const EProcessorException& e) {
                return {false, std::string("raised \"") + e.what() + "\" under control word " + WordText(word) + " on " +
                                   PointText<P>(pt[0], pt[1])};
            }
        }
    return {};
}

template <TPrecision P>
TFinding ProbeStack(typename TPrecisionTraits<P>::TFunction kernel, const TChannel& channel)
{
    using S = TShape<P>;
    TStartEnvironment restore;
    for (uint16_t word : TwelveControlWords())
        for (const auto& pt : OrdinaryPoints) {
            channel.Progress("control word " + WordText(word) + ", " + PointText<P>(pt[0], pt[1]));
            WriteX87ControlWord(word);
            alignas(64) unsigned char rect[S::RecordBytes] = {};
            alignas(64) unsigned char polar[S::RecordBytes] = {};
            PutRecord<P>(rect, pt[0], pt[1]);
            CallAt<P>(kernel, rect, polar);
            const uint16_t tags = ReadX87TagWord();
            if (tags != X87EmptyTagWord) {
                int used = 0;
                for (int r = 0; r < 8; ++r)
                    used += ((tags >> (2 * r)) & 3) != 3;
                ResetX87Unit();
                return {false, std::to_string(used) + " of 8 x87 registers left in use under control word " +
                                   WordText(word) + " on " + PointText<P>(pt[0], pt[1])};
            }
            RaisePendingX87Exception();
        }
    return {};
}

template <TPrecision P>
TFinding ProbeControlWords(typename TPrecisionTraits<P>::TFunction kernel, const TChannel& channel)
{
    using S = TShape<P>;
    TStartEnvironment restore;
    for (uint32_t mxcsr : {MxcsrDefault, MxcsrTowardZero})
        for (uint16_t word : TwelveControlWords())
            for (const auto& pt : OrdinaryPoints) {
                channel.Progress("control word " + WordText(word) + ", " + PointText<P>(pt[0], pt[1]));
                WriteX87ControlWord(word);
                WriteMXCSR(mxcsr);
                alignas(64) unsigned char rect[S::RecordBytes] = {};
                alignas(64) unsigned char polar[S::RecordBytes] = {};
                PutRecord<P>(rect, pt[0], pt[1]);
                CallAt<P>(kernel, rect, polar);
                const uint16_t wordAfter = ReadX87ControlWord();
                const uint32_t mxcsrAfter = ReadMXCSR();
                RaisePendingX87Exception();
                if (wordAfter != word)
                    return {false, "control word " + WordText(word) + " became " + WordText(wordAfter) + " on " +
                                       PointText<P>(pt[0], pt[1])};
                // The kernel may raise exception flags (bits 0-5), nothing else.
                if ((mxcsrAfter & ~0x3Fu) != (mxcsr & ~0x3Fu)) {
                    char text[64];
                    std::snprintf(text, sizeof text, "MXCSR 0x%04X became 0x%04X on ", mxcsr, mxcsrAfter);
                    return {false, text + PointText<P>(pt[0], pt[1])};
                }
            }
    return {};
}

// Describes the first byte a call changed outside the output's value bytes.
template <TPrecision P>
std::string FirstStrayWrite(const unsigned char* page, std::size_t pageBytes, std::size_t polarAt,
                            std::size_t rectAt, const unsigned char* rectBytes, unsigned char marker)
{
    using S = TShape<P>;
    for (std::size_t i = 0; i < pageBytes; ++i) {
        if (i >= rectAt && i < rectAt + S::RecordBytes) {
            if (page[i] != rectBytes[i - rectAt])
                return "changed byte " + std::to_string(i - rectAt) + " of the input record";
            continue;
        }
        if (i >= polarAt && i < polarAt + S::RecordBytes) {
            const std::size_t k = i - polarAt;
            if (!IsValueByte<P>(k) && page[i] != marker)
                return "wrote byte " + std::to_string(k) + " of the output record, a gap byte";
            continue;
        }
        if (page[i] != marker) {
            if (i >= polarAt + S::RecordBytes)
                return "wrote the byte " + std::to_string(i - polarAt - S::RecordBytes + 1) +
                       " after the output record";
            if (i < polarAt && i + 64 > polarAt)
                return "wrote the byte " + std::to_string(polarAt - i) + " before the output record";
            return "wrote a byte away from both records";
        }
    }
    return {};
}

template <TPrecision P>
TFinding ProbeWrites(typename TPrecisionTraits<P>::TFunction kernel, const TChannel& channel)
{
    using S = TShape<P>;
    TGuardedPages pages(1);
    unsigned char* page = pages.DataStart();
    const std::size_t pageBytes = static_cast<std::size_t>(pages.DataEnd() - page);
    const std::size_t rectAt = RecordOffsetInPage;
    const std::size_t polarAt = RecordOffsetInPage + 256;
    for (const auto& pt : OrdinaryPoints) {
        // The reference call is a call too: a hang or crash in it is on this point.
        channel.Progress("aligned records, " + PointText<P>(pt[0], pt[1]));
        const auto expected = AlignedResult<P>(kernel, pt[0], pt[1]);
        for (unsigned char marker : Markers) {
            channel.Progress("records among marker bytes, " + PointText<P>(pt[0], pt[1]));
            std::memset(page, marker, pageBytes);
            PutRecord<P>(page + rectAt, pt[0], pt[1]);
            unsigned char rectBytes[S::RecordBytes];
            std::memcpy(rectBytes, page + rectAt, S::RecordBytes);
            CallAt<P>(kernel, page + rectAt, page + polarAt);
            RaisePendingX87Exception();
            const std::string stray = FirstStrayWrite<P>(page, pageBytes, polarAt, rectAt, rectBytes, marker);
            if (!stray.empty())
                return {false, stray + " on " + PointText<P>(pt[0], pt[1])};
            if (!SameResult<P>(page + polarAt, expected))
                return {false, "Radius or Angle not written in full on " + PointText<P>(pt[0], pt[1])};
        }
        // The output record against the guard pages: a write past either
        // end faults.
        alignas(64) unsigned char rect[S::RecordBytes] = {};
        PutRecord<P>(rect, pt[0], pt[1]);
        channel.Progress("output record ending at a guard page, " + PointText<P>(pt[0], pt[1]));
        CallAt<P>(kernel, rect, pages.DataEnd() - S::RecordBytes);
        RaisePendingX87Exception();
        channel.Progress("output record starting after a guard page, " + PointText<P>(pt[0], pt[1]));
        CallAt<P>(kernel, rect, pages.DataStart());
        RaisePendingX87Exception();
    }
    return {};
}

template <TPrecision P>
TFinding ProbeReads(typename TPrecisionTraits<P>::TFunction kernel, const TChannel& channel)
{
    using S = TShape<P>;
    TGuardedPages pages(1);
    for (const auto& pt : OrdinaryPoints) {
        // The reference call is a call too: a hang or crash in it is on this point.
        channel.Progress("aligned records, " + PointText<P>(pt[0], pt[1]));
        const auto expected = AlignedResult<P>(kernel, pt[0], pt[1]);
        alignas(64) unsigned char polar[S::RecordBytes] = {};
        // What follows Y's value bytes (for Extended its gap bytes) lies on
        // the guard page.
        unsigned char* rect = pages.DataEnd() - (S::Second + S::ValueBytes);
        channel.Progress("input record's bytes after Y on a guard page, " + PointText<P>(pt[0], pt[1]));
        PutRecord<P>(rect, pt[0], pt[1]);
        CallAt<P>(kernel, rect, polar);
        RaisePendingX87Exception();
        if (!SameResult<P>(polar, expected))
            return {false, "a different result with the input record against a guard page on " +
                               PointText<P>(pt[0], pt[1])};
        channel.Progress("input record starting after a guard page, " + PointText<P>(pt[0], pt[1]));
        rect = pages.DataStart();
        PutRecord<P>(rect, pt[0], pt[1]);
        CallAt<P>(kernel, rect, polar);
        RaisePendingX87Exception();
        if constexpr (P == TPrecision::Extended) {
            // X's gap bytes lie inside the record: the result must not
            // depend on what they hold.
            for (int fill : {0x00, 0xFF, 0x7F, 0x80}) {
                alignas(64) unsigned char filled[S::RecordBytes];
                std::memset(filled, fill, sizeof filled);
                PutRecord<P>(filled, pt[0], pt[1]);
                CallAt<P>(kernel, filled, polar);
                RaisePendingX87Exception();
                if (!SameResult<P>(polar, expected))
                    return {false, "the result depends on the input record's gap bytes on " +
                                       PointText<P>(pt[0], pt[1])};
            }
        }
    }
    return {};
}

template <TPrecision P>
TFinding ProbeAddresses(typename TPrecisionTraits<P>::TFunction kernel, const TChannel& channel)
{
    using S = TShape<P>;
    alignas(64) unsigned char rectBuffer[S::RecordBytes + 2 * RecordAlignmentRange];
    alignas(64) unsigned char polarBuffer[S::RecordBytes + 2 * RecordAlignmentRange];
    for (const auto& pt : OrdinaryPoints) {
        // The reference call is a call too: a hang or crash in it is on this point.
        channel.Progress("aligned records, " + PointText<P>(pt[0], pt[1]));
        const auto expected = AlignedResult<P>(kernel, pt[0], pt[1]);
        for (int r = 0; r < RecordAlignmentRange; ++r)
            for (int q = 0; q < RecordAlignmentRange; ++q) {
                channel.Progress("input at offset " + std::to_string(r) + ", output at offset " + std::to_string(q) +
                                 ", " + PointText<P>(pt[0], pt[1]));
                std::memset(rectBuffer, 0, sizeof rectBuffer);
                std::memset(polarBuffer, 0, sizeof polarBuffer);
                PutRecord<P>(rectBuffer + r, pt[0], pt[1]);
                CallAt<P>(kernel, rectBuffer + r, polarBuffer + q);
                RaisePendingX87Exception();
                if (!SameResult<P>(polarBuffer + q, expected))
                    return {false, "a different result with the input at offset " + std::to_string(r) +
                                       " and the output at offset " + std::to_string(q) + " on " +
                                       PointText<P>(pt[0], pt[1])};
            }
    }
    return {};
}

template <TPrecision P>
TFinding ProbeTrap(typename TPrecisionTraits<P>::TFunction kernel, const TChannel& channel)
{
    using T = TPrecisionTraits<P>;
    TStartEnvironment restore;
    WriteX87ControlWord(X87StartControlWord);
    void* entry = reinterpret_cast<void*>(kernel);
    unsigned char bases[64];  // struct dwarf_eh_bases: three pointers
    if (_Unwind_Find_FDE(static_cast<unsigned char*>(entry) + 1, bases) == nullptr)
        return {false, "no unwind information covers the kernel's entry address"};
    // The overflow input of the robustness tests: X and Y both take it.
    const auto value = OverflowInput<P>();
    const std::string input = "the overflow input X = Y = " + ShortestText(value);
    channel.Progress(input);
    try {
        typename T::TRect in{value, value};
        typename T::TPolar out{};
        kernel(in, out);
        RaisePendingX87Exception();
    } catch (const EProcessorException& e) {
        if (e.Kind() == TTrapKind::Overflow)
            return {};
        return {false, std::string(input) + " raised \"" + e.what() + "\" instead of overflow"};
    }
    return {false, input + " raised nothing"};
}

template <TPrecision P>
TContractResult Check(int index, std::chrono::milliseconds timeLimit, const TProbeSpawner& spawner)
{
    using T = TPrecisionTraits<P>;
    const auto catalogue = T::Catalogue();
    const auto kernel = catalogue[static_cast<std::size_t>(index)].Function;
    TContractResult result;
    result.Kernel = catalogue[static_cast<std::size_t>(index)].Name;
    result.Precision = P;
    using TProbe = TFinding (*)(typename T::TFunction, const TChannel&);
    const TProbe probes[] = {ProbeReturns<P>, ProbeStack<P>, ProbeControlWords<P>, ProbeWrites<P>,
                             ProbeReads<P>,   ProbeAddresses<P>, ProbeTrap<P>};
    static_assert(std::size(probes) == std::size(ContractProperties));
    for (std::size_t i = 0; i < std::size(probes); ++i) {
        const TProbe probe = probes[i];
        const bool isTrap = i + 1 == std::size(probes);
        result.Properties.push_back(RunProbe(
            ContractProperties[i], timeLimit, [&](const TChannel& c) { return probe(kernel, c); },
            [isTrap](int sig) -> std::string {
                return isTrap && sig == SIGABRT ? "the exception could not unwind through the kernel" : "";
            },
            spawner ? std::function<std::unique_ptr<TWatchedChild>()>([&spawner, i] { return spawner(i); }) : nullptr));
    }
    return result;
}
} // namespace

const char* ProbeStatusText(TProbeStatus status)
{
    switch (status) {
    case TProbeStatus::Held: return "held";
    case TProbeStatus::Broken: return "broken";
    case TProbeStatus::Crashed: return "crashed";
    case TProbeStatus::DidNotReturn: return "did not return";
    }
    return "";
}

bool TContractResult::AllHeld() const
{
    for (const auto& p : Properties)
        if (p.Status != TProbeStatus::Held)
            return false;
    return true;
}

TContractResult CheckKernelContract(TPrecision precision, int index, std::chrono::milliseconds timeLimit,
                                    const TProbeSpawner& spawner)
{
    if (index < 0 || static_cast<std::size_t>(index) >= CatalogueNames(precision).size())
        throw EInvalidFunctionNumber();
    return DispatchPrecision(precision,
                             [&]<TPrecision P>(TPrecisionTag<P>) { return Check<P>(index, timeLimit, spawner); });
}

void RunContractProbeHere(TPrecision precision, int index, std::size_t probe, int messages)
{
    DispatchPrecision(precision, [&]<TPrecision P>(TPrecisionTag<P>) {
        using T = TPrecisionTraits<P>;
        using TProbe = TFinding (*)(typename T::TFunction, const TChannel&);
        const TProbe probes[] = {ProbeReturns<P>, ProbeStack<P>, ProbeControlWords<P>, ProbeWrites<P>,
                                 ProbeReads<P>,   ProbeAddresses<P>, ProbeTrap<P>};
        if (probe >= std::size(probes) || index < 0 || static_cast<std::size_t>(index) >= T::Catalogue().size())
            ::_exit(2);
        const auto kernel = T::Catalogue()[static_cast<std::size_t>(index)].Function;
        RunProbeInChild(::getppid(), messages, [&](const TChannel& c) { return probes[probe](kernel, c); }, false);
        return 0;
    });
    ::_exit(0);
}

} // namespace r2p
