// Kernel libraries: loading and its refusals, and the contract check on the
// built-in catalogue (loaded kernels are checked through their workers, in
// ContractCheckTests).
#include "kernels/Catalogue.h"
#include "worker/KernelLoader.h"
#include "platform/FloatEnvironment.h"
#include "validation/ContractCheck.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {
// The lists the tests' libraries join, as a program's catalogue.
r2p::TCatalogue& Loaded()
{
    // Built on the first call and shared by the tests of this process, so a library that one test
    // loads is still in the lists when a later test runs.
    static r2p::TCatalogue catalogue;
    return catalogue;
}
} // namespace

using namespace r2p;

// Precisions print by name in test parameters.
void PrintTo(TPrecision precision, std::ostream* os) { *os << PrecisionText(precision); }

namespace {
using namespace std::chrono_literals;

// A library that must be in the lists for a test; loading it a second time
// would be refused as a duplicate, so each is loaded once per process.
int IndexAfterLoading(const char* path, TPrecision precision, const std::string& name)
{
    // A negative index means the name is absent from this precision's list. Loading only then lets
    // the tests run in any order or alone.
    if (Loaded().Index(precision, name) < 0)
        LoadKernelLibrary(Loaded(), path);
    return Loaded().Index(precision, name);
}

// Bound through the slot, the loaded "ExampleDirectC" converts (3, 4) like
// the built-in direct formula.
void ExpectTheExampleGivesFiveForThreeFour()
{
    // The caller must have loaded the example, since the index found here is bound unchecked. The
    // radius of (3, 4) is exactly 5, as 9 + 16 = 25, so the comparison needs no tolerance.
    Loaded().Bind(TPrecision::Double, Loaded().Index(TPrecision::Double, "ExampleDirectC"));
    TComplexPolarDouble out{};
    RectToPolDoubleFunction(TComplexRectDouble{3, 4}, out);
    EXPECT_EQ(out.Radius, 5.0);
    // Entry 0 goes back into the slot even when the check above fails, because EXPECT_EQ does not
    // leave the function. Later calls through the slot then do not reach the loaded kernel.
    Loaded().Bind(TPrecision::Double, 0);
}

// Only EKernelLibraryError counts as a refusal; another exception passes through and fails the
// calling test. A load that succeeds leaves its kernels in the shared catalogue.
std::string RefusalOf(const std::string& path)
{
    try {
        LoadKernelLibrary(Loaded(), path);
    } catch (const EKernelLibraryError& e) {
        return e.what();
    }
    return "";
}

// Case becomes the suffix of the test's name, and Reason is a fragment that must occur in the
// message. Path is a std::string because TextFile makes its path at run time.
struct TRefusalRow {
    const char* Case;
    std::string Path;
    const char* Reason;
};

void PrintTo(const TRefusalRow& row, std::ostream* os) { *os << row.Case; }

class Refusal : public ::testing::TestWithParam<TRefusalRow> {};

TEST_P(Refusal, NamesTheFileAndTheReasonAndAddsNothing)
{
    const auto& row = GetParam();
    const std::size_t before = Loaded().Names(TPrecision::Double).size();
    const std::string message = RefusalOf(row.Path);
    EXPECT_NE(message.find(row.Path), std::string::npos) << message;
    EXPECT_NE(message.find(row.Reason), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << "one line";
    EXPECT_EQ(Loaded().Names(TPrecision::Double).size(), before);
}

std::string TextFile()
{
    static const std::string path = [] {
        std::string p = ::testing::TempDir() + "not-a-library.so";
        // The temporary stream is closed at the end of this statement, so the text is written
        // before the path is handed out.
        std::ofstream(p) << "just text\n";
        return p;
    }();
    return path;
}

INSTANTIATE_TEST_SUITE_P(
    Library, Refusal,
    ::testing::Values(TRefusalRow{"Missing", "/nonexistent/lib.so", "cannot be read"},
                      TRefusalRow{"Directory", "/tmp", "not a regular file"},
                      TRefusalRow{"NotSharedLibrary", TextFile(), "not a loadable shared library"},
                      TRefusalRow{"NoEntryPoint", R2P_TEST_LIST_NO_ENTRY_POINT, "no entry point rect2polar_kernels"},
                      TRefusalRow{"OtherAbi", R2P_TEST_LIST_OTHER_ABI, "reports ABI version 3, this program speaks versions 1 and 2"},
                      TRefusalRow{"EmptyName", R2P_TEST_LIST_EMPTY_NAME, "empty name"},
                      TRefusalRow{"UnknownPrecision", R2P_TEST_LIST_UNKNOWN_PRECISION, "unknown precision 7"},
                      TRefusalRow{"BuiltInName", R2P_TEST_LIST_BUILT_IN_NAME,
                                  "the Double list already has a kernel named 'RegtToPolMQSPas1'"}),
    [](const auto& info) { return std::string(info.param.Case); });

TEST(KernelLibrary, KernelsFollowTheBuiltInEntriesWithTheirSource)
{
    const std::size_t builtIn = Loaded().BuiltInCount(TPrecision::Extended);
    const int e = IndexAfterLoading(R2P_EXAMPLE_C, TPrecision::Extended, "ExampleDirectC");
    // With n built-in entries at indices 0 to n - 1, n is the lowest index a loaded kernel can
    // have.
    EXPECT_GE(e, static_cast<int>(builtIn));
    EXPECT_STREQ(Loaded().Source(TPrecision::Extended, e), R2P_EXAMPLE_C);
    EXPECT_EQ(Loaded().Source(TPrecision::Extended, 0), nullptr);
    // The load was asked for through the Extended list alone, yet the one library must also have
    // filled the Double and Single lists.
    EXPECT_GE(Loaded().Index(TPrecision::Double, "ExampleDirectC"), static_cast<int>(Loaded().BuiltInCount(TPrecision::Double)));
    EXPECT_GE(Loaded().Index(TPrecision::Single, "ExampleDirectC"), static_cast<int>(Loaded().BuiltInCount(TPrecision::Single)));

    ExpectTheExampleGivesFiveForThreeFour();
}

TEST(KernelLibrary, StartUpCodeOfALibraryNeitherTrapsNorKeepsItsControlWord)
{
    // Both registers are read before the load, to be compared bit for bit afterwards. MXCSR holds
    // sticky exception flags as well as masks, so a flag left set by the load would show too.
    const uint16_t word = ReadX87ControlWord();
    const uint32_t mxcsr = ReadMXCSR();
    EXPECT_GE(IndexAfterLoading(R2P_TEST_START_UP_FP_WORK, TPrecision::Double, "Test_start_up_fp_work"), 0);
    EXPECT_EQ(ReadX87ControlWord(), word);
    EXPECT_EQ(ReadMXCSR(), mxcsr);
}

TEST(KernelLibrary, ANameTwiceIsRefusedAcrossLibraries)
{
    // Makes sure the library is in the lists whatever ran before, so that the load inside
    // RefusalOf is a repeated one.
    IndexAfterLoading(R2P_EXAMPLE_ASM, TPrecision::Double, "ExampleScaledAsm");
    EXPECT_NE(RefusalOf(R2P_EXAMPLE_ASM).find("the Double list already has a kernel named 'ExampleScaledAsm'"),
              std::string::npos);
}

TEST(KernelLibrary, ANameWithoutSlashIsNotSearchedForOnTheLibraryPath)
{
    // "libc.so.6" exists on the library path but not in the working folder.
    EXPECT_NE(RefusalOf("libc.so.6").find("cannot be read"), std::string::npos);
}

// Every built-in kernel keeps the contract.
class BuiltInContract : public ::testing::TestWithParam<std::pair<TPrecision, int>> {};

TEST_P(BuiltInContract, EveryPropertyHolds)
{
    const auto [precision, index] = GetParam();
    const TContractResult r = CheckKernelContract(Loaded(), precision, index);
    // Checked first and fatally, so that a property missing from the result cannot pass unnoticed
    // in the loop.
    ASSERT_EQ(r.Properties.size(), std::size(ContractProperties));
    for (const auto& p : r.Properties)
        EXPECT_EQ(p.Status, TProbeStatus::Held) << p.Property << ": " << p.Detail;
}

// Stops at the built-in count of each list, which keeps loaded kernels out of the parameters.
std::vector<std::pair<TPrecision, int>> BuiltInItems()
{
    std::vector<std::pair<TPrecision, int>> items;
    for (TPrecision p : AllPrecisions)
        for (std::size_t i = 0; i < Loaded().BuiltInCount(p); ++i)
            items.emplace_back(p, static_cast<int>(i));
    return items;
}

// The precision in front keeps test names distinct when two lists hold a kernel of the same name.
INSTANTIATE_TEST_SUITE_P(Catalogue, BuiltInContract, ::testing::ValuesIn(BuiltInItems()), [](const auto& info) {
    return std::string(PrecisionText(info.param.first)) + "_" +
           Loaded().Names(info.param.first)[static_cast<std::size_t>(info.param.second)];
});

// The slowed C example has the example's name, so it is loaded in a
// process of its own (this program, running only the test below): it keeps
// the contract and gives the example's results.
TEST(ExampleLibraries, DISABLED_SlowedVariantInAFreshProcess)
{
    ASSERT_LT(Loaded().Index(TPrecision::Double, "ExampleDirectC"), 0) << "the example is loaded already";
    LoadKernelLibrary(Loaded(), R2P_EXAMPLE_C_SLOWED);
    for (TPrecision p : AllPrecisions) {
        const int index = Loaded().Index(p, "ExampleDirectC");
        ASSERT_GE(index, 0);
        for (const auto& property : CheckKernelContract(Loaded(), p, index).Properties)
            EXPECT_EQ(property.Status, TProbeStatus::Held) << property.Property << ": " << property.Detail;
    }
    ExpectTheExampleGivesFiveForThreeFour();
}

TEST(ExampleLibraries, TheSlowedVariantKeepsTheContractAndTheResults)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exec replaces the copied process image, so the child starts with an empty process state
        // and its own catalogue. The filter spells the full name of the test above, so the two
        // must be renamed together; the second flag is needed because of its DISABLED_ prefix.
        execl("/proc/self/exe", "kernel_library_tests", "--gtest_filter=ExampleLibraries.DISABLED_SlowedVariantInAFreshProcess",
              "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        // Reached only if execl fails. _exit skips the exit handlers and stream buffers inherited
        // from the parent, and 127 makes the parent's check fail.
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit code, so this is settled before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
