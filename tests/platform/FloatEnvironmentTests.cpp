// The x87 control word, the MXCSR and the processor feature flags.
#include "KernelTestSupport.h"
#include "platform/CpuFeatures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace r2p;

namespace {
TEST(ControlWord, StartsAtTheDefaultWord)
{
    EXPECT_EQ(ReadX87ControlWord(), 0x1332);
    EXPECT_EQ(DefaultX87ControlWord, 0x1332);
    uint16_t raw;
    asm volatile("fnstcw %0" : "=m"(raw));
    // The reserved bits are the only ones in which the raw word may differ.
    EXPECT_EQ(raw & X87DefinedBits, 0x1332);
}

TEST(ControlWord, PrecisionAndRoundingListsGiveTheTwelveWords)
{
    TRestoreControlWord restore;
    const uint16_t expected[3][4] = {{0x1032, 0x1432, 0x1832, 0x1C32},
                                     {0x1232, 0x1632, 0x1A32, 0x1E32},
                                     {0x1332, 0x1732, 0x1B32, 0x1F32}};
    for (int p = 0; p < 3; ++p)
        for (int r = 0; r < 4; ++r) {
            WriteX87ControlWord(0x1332);
            SetX87Precision(PrecisionControlOfItem[p]);
            SetX87Rounding(RoundingControlOfItem[r]);
            EXPECT_EQ(ReadX87ControlWord(), expected[p][r]);
            EXPECT_EQ(DefaultX87ControlWord, expected[p][r]);
        }
    WriteX87ControlWord(0x1332);
    SetX87Precision(PcDouble);
    EXPECT_EQ(ReadX87ControlWord(), 0x1232);
    SetX87Rounding(RcUp);
    EXPECT_EQ(ReadX87ControlWord(), 0x1A32);
    SetX87Precision(PcExtended);
    EXPECT_EQ(ReadX87ControlWord(), 0x1B32);
}

TEST(ControlWord, WriteClearsPendingFlagsAndResetReloadsTheLastWord)
{
    TRestoreControlWord restore;
    WriteX87ControlWord(0x1C32);
    volatile long double one = 1, three = 3;
    volatile long double third = one / three; // inexact (masked) sets the precision flag
    (void)third;
    EXPECT_NE(ReadX87StatusWord() & X87ExceptionFlags, 0);
    WriteX87ControlWord(0x1C32);
    EXPECT_EQ(ReadX87StatusWord() & X87ExceptionFlags, 0);
    asm volatile("fldz");
    ResetX87Unit();
    EXPECT_TRUE(X87StackEmpty());
    EXPECT_EQ(ReadX87ControlWord(), 0x1C32);
}

TEST(Mxcsr, ValueWrittenReadsBackUnchanged)
{
    const uint32_t saved = ReadMXCSR();
    for (uint32_t v : {0x0000u, 0x1F80u, 0x6000u, 0xFF80u, 0x8040u})
    {
        WriteMXCSR(v);
        const uint32_t back = ReadMXCSR();
        WriteMXCSR(saved);
        EXPECT_EQ(back, v);
    }
}

// Flags the operating system reports for this processor.
bool CpuInfoHas(const std::string& flag)
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("flags", 0) == 0) {
            std::istringstream words(line.substr(line.find(':') + 1));
            std::string w;
            while (words >> w)
                if (w == flag)
                    return true;
            return false;
        }
    }
    return false;
}

TEST(CpuFeatures, AgreeWithTheOperatingSystem)
{
    DetectCPUFeatures();
    EXPECT_EQ(HasCMOV, CpuInfoHas("cmov"));
    EXPECT_EQ(HasMMX, CpuInfoHas("mmx"));
    EXPECT_EQ(HasSSE, CpuInfoHas("sse"));
    EXPECT_EQ(HasSSE2, CpuInfoHas("sse2"));
    EXPECT_EQ(Has3DNow, CpuInfoHas("3dnow"));
    EXPECT_EQ(Has3DNowExt, CpuInfoHas("3dnowext"));
    EXPECT_TRUE(HasSSE); // every x86-64 processor
}

struct TFakeProcessor {
    static inline bool hasCpuId;
    static inline uint32_t maxLeaf, maxExtendedLeaf;
    static bool HasId() { return hasCpuId; }
    static TCpuIdResult CpuId(uint32_t leaf)
    {
        if (leaf == 0) return {maxLeaf, 0, 0, 0};
        if (leaf == 1) return {0, 0, 0, 0xFFFFFFFFu};
        if (leaf == 0x80000000u) return {maxExtendedLeaf, 0, 0, 0};
        return {0, 0, 0, 0xC0000000u};
    }
};

void ClearFlags() { HasCMOV = HasMMX = HasSSE = HasSSE2 = Has3DNow = Has3DNowExt = false; }

TEST(CpuFeatures, StepsStopWhereTheProcessorLacksLeaves)
{
    const TCpuIdSource fake{TFakeProcessor::HasId, TFakeProcessor::CpuId};
    struct TCase { bool id; uint32_t leaf, ext; bool sse, threeD; };
    for (TCase c : {TCase{false, 1, 0x80000001u, false, false}, TCase{true, 0, 0x80000001u, false, false},
                    TCase{true, 1, 0x80000000u, true, false}, TCase{true, 1, 0x80000001u, true, true}}) {
        ClearFlags();
        TFakeProcessor::hasCpuId = c.id;
        TFakeProcessor::maxLeaf = c.leaf;
        TFakeProcessor::maxExtendedLeaf = c.ext;
        DetectCPUFeatures(fake);
        EXPECT_EQ(HasSSE, c.sse);
        EXPECT_EQ(HasCMOV && HasMMX && HasSSE2, c.sse);
        EXPECT_EQ(Has3DNow, c.threeD);
        EXPECT_EQ(Has3DNowExt, c.threeD);
    }
    DetectCPUFeatures();
}
} // namespace

#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <thread>

namespace {
TEST(ThreadPriority, RaisedTwoStepsOrRefusedForAnOrdinaryUser)
{
    // In a child process, so that this test binary keeps its priority.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int before = getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)));
        const bool root = geteuid() == 0;
        int code = 0;
        if (root) {
            // A container may deny even root the raise; then it must say so,
            // never report another failure.
            const TPriorityRaise first = RaiseThreadPriorityTwoSteps();
            if (first == TPriorityRaise::Failed) code = 1;
            else if (first == TPriorityRaise::Raised &&
                     getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))) != before - 2) code = 2;
            else if (first == TPriorityRaise::Raised && (RaiseThreadPriorityTwoSteps() != TPriorityRaise::Raised ||
                     getpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid))) != before - 2)) code = 3;
            // As an ordinary user the same call is refused.
            if (code == 0 && setuid(65534) == 0) {
                setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), before + 5);
                pid_t grandchild = fork();
                if (grandchild == 0)
                    _exit(RaiseThreadPriorityTwoSteps() == TPriorityRaise::PermissionDenied ? 0 : 4);
                int status = 0;
                waitpid(grandchild, &status, 0);
                code = WIFEXITED(status) ? WEXITSTATUS(status) : 5;
            }
        } else {
            code = RaiseThreadPriorityTwoSteps() == TPriorityRaise::PermissionDenied ? 0 : 6;
        }
        _exit(code);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
// A process to be timed gets the calling thread's nice value, whatever it
// inherited: here a thread that lowered its own priority passes it to a
// child started before it did.
TEST(ThreadPriority, AProcessGetsTheCallingThreadsPriority)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        pause();
        _exit(0);
    }
    const int before = getpriority(PRIO_PROCESS, static_cast<id_t>(child));
    int seen = before;
    bool shared = false;
    std::thread([&] {
        setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), before + 3);
        shared = ShareThreadPriorityWith(child);
        seen = getpriority(PRIO_PROCESS, static_cast<id_t>(child));
    }).join();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE(shared);
    EXPECT_EQ(seen, before + 3);
}
} // namespace
