// The contract check of loaded kernels: each probe's calls run in a worker
// of the library's sealed copy, which reports facts; every property is
// judged in this process. The example libraries keep the contract; each
// broken library breaks the property it was made to, and nothing a kernel
// writes on any descriptor makes a property "held".
#include "isolation/KernelWorker.h"
#include "kernels/Catalogue.h"
#include "platform/FloatEnvironment.h"
#include "validation/ContractCheck.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace {
// The lists the tests' libraries join, as a program's catalogue.
r2p::TCatalogue& Loaded()
{
    static r2p::TCatalogue catalogue;
    return catalogue;
}
} // namespace

using namespace r2p;

namespace {
using namespace std::chrono_literals;

std::string TestLibrary(const std::string& variant)
{
    return std::string(R2P_TEST_LIBRARY_DIR) + "/libr2p_test_" + variant + ".so";
}

// Loads a library once per process (a second load is refused as a
// duplicate) and returns the kernel's list index.
int IndexAfterLoading(const std::string& path, TPrecision precision, const std::string& name)
{
    SetKernelWorkerProgram(R2P_WORKER);
    if (Loaded().Index(precision, name) < 0)
        LoadKernelLibrariesIsolated(Loaded(), {path});
    return Loaded().Index(precision, name);
}

TContractResult CheckInWorkers(TPrecision precision, int index, std::chrono::milliseconds limit = DefaultProbeTimeLimit)
{
    return CheckKernelContract(Loaded(), precision, index, limit, KernelRunnersOf(Loaded(), precision, index, limit));
}

TEST(ExampleLibraries, KeepTheContract)
{
    const std::pair<const char*, std::pair<TPrecision, const char*>> kernels[] = {
        {R2P_EXAMPLE_C, {TPrecision::Extended, "ExampleDirectC"}},
        {R2P_EXAMPLE_C, {TPrecision::Double, "ExampleDirectC"}},
        {R2P_EXAMPLE_C, {TPrecision::Single, "ExampleDirectC"}},
        {R2P_EXAMPLE_ASM, {TPrecision::Double, "ExampleScaledAsm"}},
        {R2P_EXAMPLE_ASM, {TPrecision::Single, "ExampleScaledAsm"}},
    };
    for (const auto& [path, kernel] : kernels) {
        const int index = IndexAfterLoading(path, kernel.first, kernel.second);
        ASSERT_GE(index, 0);
        const TContractResult r = CheckInWorkers(kernel.first, index);
        ASSERT_EQ(r.Properties.size(), std::size(ContractProperties));
        for (const auto& p : r.Properties)
            EXPECT_EQ(p.Status, TProbeStatus::Held)
                << kernel.second << " " << PrecisionText(kernel.first) << ": " << p.Property << ": " << p.Detail;
    }
}

struct TBrokenRow {
    const char* Case;
    const char* Property;
    TProbeStatus Status;
    const char* DetailPart;
};

void PrintTo(const TBrokenRow& row, std::ostream* os) { *os << row.Case; }

class BrokenLibrary : public ::testing::TestWithParam<TBrokenRow> {};

TEST_P(BrokenLibrary, TheCheckNamesTheBrokenPropertyAndGoesOn)
{
    const auto& row = GetParam();
    const int index = IndexAfterLoading(TestLibrary(row.Case), TPrecision::Double, std::string("Test_") + row.Case);
    ASSERT_GE(index, 0);
    const TContractResult r = CheckInWorkers(TPrecision::Double, index, 500ms);
    ASSERT_EQ(r.Properties.size(), std::size(ContractProperties));
    EXPECT_FALSE(r.AllHeld());
    bool found = false;
    for (const auto& p : r.Properties)
        if (p.Property == row.Property) {
            found = true;
            EXPECT_EQ(p.Status, row.Status) << p.Detail;
            EXPECT_NE(p.Detail.find(row.DetailPart), std::string::npos) << p.Detail;
        }
    EXPECT_TRUE(found);
    // The sound library passes every probe, so the properties above are
    // broken by the one fault each library carries.
    const int sound = IndexAfterLoading(TestLibrary("sound"), TPrecision::Double, "Test_sound");
    EXPECT_TRUE(CheckInWorkers(TPrecision::Double, sound, 2000ms).AllHeld());
}

INSTANTIATE_TEST_SUITE_P(
    Contract, BrokenLibrary,
    ::testing::Values(
        TBrokenRow{"break_stack", "stack empty on return", TProbeStatus::Broken,
                   "1 of 8 x87 registers left in use under control word 0x1032 on X = 3, Y = 4"},
        TBrokenRow{"break_rounding", "control word and MXCSR kept", TProbeStatus::Broken,
                   "control word 0x1032 became 0x1C32"},
        TBrokenRow{"break_mxcsr", "control word and MXCSR kept", TProbeStatus::Broken, "MXCSR 0x1F80 became 0xFF80"},
        // One bit alone breaks it: flush to zero, or denormals are zero.
        TBrokenRow{"break_flush_to_zero", "control word and MXCSR kept", TProbeStatus::Broken,
                   "MXCSR 0x1F80 became 0x9F80 on X = 3, Y = 4"},
        TBrokenRow{"break_denormals_are_zero", "control word and MXCSR kept", TProbeStatus::Broken,
                   "MXCSR 0x1F80 became 0x1FC0 on X = 3, Y = 4"},
        TBrokenRow{"break_byte_after", "writes only Radius and Angle", TProbeStatus::Broken,
                   "wrote the byte 1 after the output record"},
        TBrokenRow{"break_no_unwind", "trap reaches the caller", TProbeStatus::Broken,
                   "could not unwind through the kernel (no unwind information?), SIGABRT on the overflow input"},
        TBrokenRow{"break_crash", "returns under every control word", TProbeStatus::Crashed,
                   "crashed (SIGSEGV) on control word 0x1032, X = 3, Y = 4"},
        TBrokenRow{"break_endless", "returns under every control word", TProbeStatus::DidNotReturn,
                   "no return within 500 ms on control word 0x1032, X = 1000"},
        TBrokenRow{"break_closes_and_hangs", "returns under every control word", TProbeStatus::DidNotReturn,
                   "closed its messages and did not end within 2000 ms"},
        // What the worker may not do is named on the probe it was in.
        TBrokenRow{"kill_parent", "returns under every control word", TProbeStatus::Broken,
                   "made a system call: kill on control word 0x1032, X = 3, Y = 4"},
        TBrokenRow{"open_file", "returns under every control word", TProbeStatus::Broken,
                   "made a system call: openat on control word 0x1032, X = 3, Y = 4"},
        // Forged words and frames on every descriptor make nothing "held".
        TBrokenRow{"forge_messages", "returns under every control word", TProbeStatus::Crashed,
                   "the worker's messages were broken"}),
    [](const auto& info) { return std::string(info.param.Case); });

// Every call of every probe starts from the state its row names, so a
// kernel that leaves the control word or the MXCSR changed breaks that one
// property and no other (the later calls are not made under its state).
TEST(BrokenLibrary, AChangedStateIsReportedOnceAsThat)
{
    for (const char* variant : {"break_rounding", "break_mxcsr"}) {
        const int index = IndexAfterLoading(TestLibrary(variant), TPrecision::Double, std::string("Test_") + variant);
        ASSERT_GE(index, 0);
        const TContractResult r = CheckInWorkers(TPrecision::Double, index, 1000ms);
        for (const auto& p : r.Properties)
            EXPECT_EQ(p.Status, p.Property == std::string("control word and MXCSR kept") ? TProbeStatus::Broken
                                                                                       : TProbeStatus::Held)
                << variant << ": " << p.Property << ": " << p.Detail;
    }
}

// The MXCSR's exception flags are the kernel's to raise: a kernel that
// raises them all and changes nothing else keeps the contract.
TEST(BrokenLibrary, RaisedMxcsrFlagsKeepTheContract)
{
    const int index = IndexAfterLoading(TestLibrary("raise_mxcsr_flags"), TPrecision::Double, "Test_raise_mxcsr_flags");
    ASSERT_GE(index, 0);
    const TContractResult r = CheckInWorkers(TPrecision::Double, index, 1000ms);
    for (const auto& p : r.Properties)
        EXPECT_EQ(p.Status, TProbeStatus::Held) << p.Property << ": " << p.Detail;
}

// A worker that crashes on call k of a batch sends no facts of the calls
// before it: they are called again, so that a point before k that decides
// (the visitor stops there) is charged, and the crash after it is not.
TEST(WorkerSession, TheCallsBeforeACrashAreJudgedFirst)
{
    const int index = IndexAfterLoading(TestLibrary("break_bench_point"), TPrecision::Double, "Test_break_bench_point");
    ASSERT_GE(index, 0);
    const std::optional<TKernelId> kernel = LoadedKernelAt(Loaded(), TPrecision::Double, index);
    ASSERT_TRUE(kernel.has_value());
    // The kernel crashes on X = 500 only.
    std::vector<TCallRow> rows;
    for (double x : {1.0, 2.0, 500.0, 3.0})
        rows.push_back(CallRowOf(TComplexRectDouble{x, x}, X87StartControlWord, MxcsrDefault));
    TWorkerRunner session(*kernel);
    std::vector<std::size_t> seen;
    const TBatchEnd stopped = session.Visit(rows, [&](std::size_t i, const TCallFacts& facts) {
        seen.push_back(i);
        EXPECT_DOUBLE_EQ(OutputOf<TComplexPolarDouble>(facts).Radius, std::sqrt(2.0) * static_cast<double>(i + 1));
        return i < 1;
    });
    EXPECT_TRUE(stopped.Stopped);
    EXPECT_EQ(stopped.Visited, 2u);
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
    // Visited to the end, the crash is the run's, on its call.
    seen.clear();
    try {
        session.Visit(rows, [&](std::size_t i, const TCallFacts&) {
            seen.push_back(i);
            return true;
        });
        ADD_FAILURE() << "the crash on X = 500 was not raised";
    } catch (const EKernelFault& e) {
        EXPECT_EQ(e.Kind(), EKernelFault::TKind::Ended);
        ASSERT_TRUE(e.Call().has_value());
        EXPECT_EQ(*e.Call(), 2u);
        EXPECT_EQ(e.Input(), "X = 500, Y = 500");
    }
    EXPECT_EQ(seen, (std::vector<std::size_t>{0, 1}));
}
} // namespace
