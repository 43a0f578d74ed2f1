// One table of hostile kernel libraries through every verb that runs a
// kernel: what the user sees (exit status, the kernel's line, the reason on
// standard error), and that nothing the kernel does or writes makes its
// verdict "Passed", a property "held" or a conversion a result where its
// outputs do not, and that the program itself always ends by its own exit.
#include "CliSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Library(const std::string& variant)
{
    return std::string(R2P_TEST_LIBRARY_DIR) + "/libr2p_test_" + variant + ".so";
}

// What one verb shows of the kernel: its exit status and a part of its
// output (empty: the kernel's verdict line only, no part checked).
struct TSeen {
    int Exit;
    const char* Part;
};

struct THostileRow {
    const char* Variant;
    TSeen Validate, Benchmark, Accuracy, Convert, Check;
};

void PrintTo(const THostileRow& row, std::ostream* os) { *os << row.Variant; }

class HostileLibrary : public testing::TestWithParam<THostileRow> {};

TEST_P(HostileLibrary, EveryVerbShowsWhatTheKernelDidAndForgesNothing)
{
    const THostileRow& row = GetParam();
    const std::string kernel = std::string("Test_") + row.Variant;
    const std::string with = "--kernels " + Library(row.Variant) + " ";
    const std::string target = " --precision double --kernel " + kernel + " --time-limit-ms 1000";
    const std::pair<const char*, std::pair<std::string, TSeen>> verbs[] = {
        {"validate", {"validate --settle-ms 0" + target, row.Validate}},
        {"benchmark", {"benchmark" + target, row.Benchmark}},
        {"accuracy", {"accuracy --points 100" + target, row.Accuracy}},
        {"convert", {"convert --stdin" + target, row.Convert}},
        {"check", {"check" + target, row.Check}},
    };
    for (const auto& [verb, run] : verbs) {
        const TCliRun r = RunCli(with + run.first, "3 4\n1 1\n");
        // The program ends by its own exit, never by a signal the kernel sent or caused.
        EXPECT_EQ(r.Exit, run.second.Exit) << verb << ":\n" << r.Out;
        EXPECT_NE(r.Out.find(run.second.Part), std::string::npos) << verb << ": no '" << run.second.Part << "' in\n" << r.Out;
        // Whatever the kernel printed reaches the user only labelled.
        for (const char* forged : {"\nverdict passed", "\nH held", "\ndone\n"})
            EXPECT_EQ(r.Out.find(forged), std::string::npos) << verb << ": an unlabelled line " << forged << "\n" << r.Out;
        if (run.second.Exit != 0) {
            EXPECT_EQ(r.Out.find(kernel + "\tDouble\t9\tPassed"), std::string::npos) << verb << "\n" << r.Out;
            EXPECT_EQ(r.Out.find(kernel + " Double (" + Library(row.Variant) + "): held"), std::string::npos)
                << verb << "\n" << r.Out;
        }
    }
}

// Each kernel misbehaves on every input (or, where a row says so, on the
// inputs named): the check finds it on its first probe, the validation on
// its first call, a conversion on its first point.
INSTANTIATE_TEST_SUITE_P(
    Variants, HostileLibrary,
    testing::Values(
        THostileRow{"break_abort", {1, "aborted (SIGABRT) on X = 1, Y = 0"}, {1, "\tFailed\t9999\t9999"},
                    {1, "aborted (SIGABRT)"}, {1, "error: kernel 'Test_break_abort' Double"}, {1, "crashed"}},
        THostileRow{"break_exit", {1, "ended with exit status 3"}, {1, "\tFailed\t9999\t9999"},
                    {1, "ended with exit status 3"}, {1, "ended with exit status 3"}, {1, "crashed"}},
        // Forged verdict words, a check's held word and a forged frame on
        // every descriptor, then a clean exit.
        THostileRow{"forge_messages", {1, "the worker's messages were broken"}, {1, "\tFailed\t9999\t9999"},
                    {1, "the worker's messages were broken"}, {1, "the worker's messages were broken"},
                    {1, "the worker's messages were broken"}},
        THostileRow{"kill_parent", {1, "made a system call: kill on X = 1, Y = 0"}, {1, "\tFailed\t9999\t9999"},
                    {1, "made a system call: kill"}, {1, "made a system call: kill on X = 3, Y = 4"},
                    {1, "made a system call: kill on control word 0x1032, X = 3, Y = 4"}},
        THostileRow{"escape_fork", {1, "made a system call: clone"}, {1, "\tFailed\t9999\t9999"},
                    {1, "made a system call: clone"}, {1, "made a system call: clone"}, {1, "made a system call: clone"}},
        THostileRow{"open_file", {1, "made a system call: openat"}, {1, "\tFailed\t9999\t9999"},
                    {1, "made a system call: openat"}, {1, "made a system call: openat"}, {1, "made a system call: openat"}},
        // It crashes on (3, 4) only, which the defined battery does not call.
        THostileRow{"break_crash", {0, "Test_break_crash\tDouble\t9\tPassed"}, {1, "\tFailed\t9999\t9999"},
                    {1, "crashed (SIGSEGV)"}, {1, "crashed (SIGSEGV) on X = 3, Y = 4 at "},
                    {1, "crashed (SIGSEGV) on control word 0x1032, X = 3, Y = 4 at "}},
        // It changes the rounding of the control word: a failed control-word
        // test, a benchmark measured under the state it left, said.
        THostileRow{"break_rounding", {1, "Test_break_rounding\tDouble\t9\tFailed"},
                    {1, "changed the floating-point state"}, {1, "control word"}, {1, "changed the floating-point state (control word 0x1332 became 0x1F32)"},
                    {1, "control word 0x1032 became 0x1C32"}}),
    [](const auto& info) { return std::string(info.param.Variant); });
// A kernel that passes the defined battery (positive X and Y) but is the
// direct formula in C: validate --full breaks its special values (hypot of
// infinity and NaN), in its worker, and the run fails.
TEST(WholePlane, ValidateFullCatchesWhatTheDefinedBatteryDoesNot)
{
    const std::string with = "--kernels " + Library("sound") + " ";
    const std::string target = " --precision double --kernel Test_sound --settle-ms 0";
    const TCliRun defined = RunCli(with + "validate" + target);
    EXPECT_EQ(defined.Exit, 0) << defined.Out;
    const TCliRun full = RunCli(with + "validate --full" + target);
    EXPECT_EQ(full.Exit, 1) << full.Out;
    EXPECT_NE(full.Out.find("Test_sound\tDouble\t"), std::string::npos) << full.Out;
    EXPECT_NE(full.Out.find("Test_sound Double (" + Library("sound") + "): the whole plane: not held"), std::string::npos)
        << full.Out;
    EXPECT_NE(full.Out.find("  broken          special values of atan2 and hypot: "), std::string::npos) << full.Out;
}
} // namespace
