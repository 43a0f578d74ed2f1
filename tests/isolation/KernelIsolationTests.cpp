// Faulty kernel libraries through every verb of rect2polar-cli: each loaded
// kernel runs in a worker process, so a kernel that crashes, aborts, exits,
// hangs, scribbles, cannot pass a trap or changes the floating-point state
// costs only its own result. Each row names what the user sees; the program,
// its other results and its report survive.
#include "CliSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
using TJson = nlohmann::json;

std::string Library(const std::string& variant)
{
    return std::string(R2P_TEST_LIBRARY_DIR) + "/libr2p_test_" + variant + ".so";
}

std::string With(const std::string& variant) { return "--kernels " + Library(variant) + " "; }

std::string Kernel(const std::string& variant) { return "--precision double --kernel Test_" + variant + " "; }

int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

struct TFaultRow {
    const char* Variant;
    int Exit;
    const char* Says;  // on standard error; empty: no fault line at all
    const char* Line;  // the result line's tail on standard output
};

void PrintTo(const TFaultRow& row, std::ostream* os) { *os << row.Variant; }
std::string RowName(const testing::TestParamInfo<TFaultRow>& info) { return info.param.Variant; }

// validate: a kernel that fails in its worker gets the "Failed" verdict and
// one line that says what happened and on which input.
class ValidateFault : public testing::TestWithParam<TFaultRow> {};

TEST_P(ValidateFault, FailedVerdictAndOneLineWhy)
{
#ifdef __SANITIZE_ADDRESS__
    if (std::string(GetParam().Variant) == "take_memory")
        GTEST_SKIP() << "the worker's address-space limit is not applied under AddressSanitizer";
#endif
    const TFaultRow& row = GetParam();
    const TCliRun out = RunCli(With(row.Variant) + "validate " + Kernel(row.Variant) + "--settle-ms 0 --time-limit-ms 2000",
                               "", false);
    const TCliRun both = RunCli(With(row.Variant) + "validate " + Kernel(row.Variant) + "--settle-ms 0 --time-limit-ms 2000");
    EXPECT_EQ(out.Exit, row.Exit) << both.Out;
    EXPECT_EQ(out.Out, std::string("Test_") + row.Variant + "\tDouble\t9\t" + row.Line + "\n");
    if (*row.Says) {
        EXPECT_NE(both.Out.find(std::string("rect2polar-cli: kernel 'Test_") + row.Variant + "' Double (" +
                                Library(row.Variant) + "): " + row.Says),
                  std::string::npos)
            << both.Out;
    } else {
        // No fault: at most the line of what the battery's failing test found.
        EXPECT_EQ(both.Out.find("rect2polar-cli: kernel '"), std::string::npos) << both.Out;
        if (row.Exit != 0) {
            EXPECT_NE(both.Out.find(std::string("rect2polar-cli: Test_") + row.Variant + " Double failed: the "),
                      std::string::npos)
                << both.Out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, ValidateFault,
    testing::Values(TFaultRow{"sound", 0, "", "Passed"},
                    TFaultRow{"break_abort", 1, "aborted (SIGABRT) on X = 1, Y = 0", "Failed"},
                    TFaultRow{"break_exit", 1, "ended with exit status 3 before its result (exit() in the kernel?) on X = 1, Y = 0", "Failed"},
                    TFaultRow{"break_scribble", 1, "crashed (SIGSEGV) on X = ", "Failed"},
                    TFaultRow{"break_no_unwind", 1,
                              "a trapped exception could not unwind through the kernel (no unwind information?), SIGABRT on X = 1.7e+308, Y = 1.7e+308",
                              "Failed"},
                    // What the worker may not do ends the run, not the program, and is named.
                    TFaultRow{"kill_parent", 1, "made a system call: kill on X = 1, Y = 0", "Failed"},
                    TFaultRow{"escape_fork", 1, "made a system call: clone on X = 1, Y = 0", "Failed"},
                    TFaultRow{"open_file", 1, "made a system call: openat on X = 1, Y = 0", "Failed"},
                    TFaultRow{"take_memory", 1, "aborted (SIGABRT) on X = 1, Y = 0", "Failed"},
                    // Forged words and frames on every descriptor: no "Passed" from them.
                    TFaultRow{"forge_messages", 1, "the worker's messages were broken", "Failed"},
                    // Caught by the battery itself: no fault, a plain "Failed".
                    TFaultRow{"break_rounding", 1, "", "Failed"},
                    TFaultRow{"break_mxcsr", 1, "", "Failed"}),
    RowName);

// benchmark: the failure line, the fault with the point of the benchmark's
// data it happens on, or the mark of a changed floating-point state.
class BenchmarkFault : public testing::TestWithParam<TFaultRow> {};

TEST_P(BenchmarkFault, FailureLineAndThePoint)
{
    const TFaultRow& row = GetParam();
    const std::string args = With(row.Variant) + "benchmark " + Kernel(row.Variant) + "--time-limit-ms 2000";
    const TCliRun out = RunCli(args, "", false);
    const TCliRun both = RunCli(args + " --json");
    EXPECT_EQ(out.Exit, row.Exit) << both.Out;
    EXPECT_NE(out.Out.find(std::string("Test_") + row.Variant + "\tDouble\t9\t" + row.Line), std::string::npos)
        << out.Out;
    EXPECT_NE(both.Out.find(row.Says), std::string::npos) << both.Out;
    // The run object carries it as a key too.
    bool keyed = false;
    std::istringstream lines(both.Out);
    for (std::string line; std::getline(lines, line);) {
        const TJson j = TJson::parse(line, nullptr, false);
        if (j.is_object() && j.contains("line"))
            keyed = j.value("fault", "").find(row.Says) != std::string::npos ||
                    j.value("float_state_changed", "").find(row.Says) != std::string::npos;
    }
    EXPECT_TRUE(keyed) << both.Out;
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, BenchmarkFault,
    testing::Values(TFaultRow{"break_crash", 1, "crashed (SIGSEGV) during the benchmark run on X = 3, Y = 3", "Failed\t9999\t9999"},
                    TFaultRow{"break_bench_point", 1, "crashed (SIGSEGV) during the benchmark run on X = 500, Y = 500",
                              "Failed\t9999\t9999"},
                    TFaultRow{"break_endless", 1, " in all) during the benchmark run on X = 1000, Y = 1000",
                              "Failed\t9999\t9999"},
                    TFaultRow{"break_abort", 1, "aborted (SIGABRT) during the benchmark run on X = 1, Y = 1", "Failed\t9999\t9999"},
                    TFaultRow{"break_exit", 1, "ended with exit status 3", "Failed\t9999\t9999"},
                    TFaultRow{"forge_messages", 1, "the worker's messages were broken", "Failed\t9999\t9999"},
                    TFaultRow{"break_rounding", 1, "control word 0x1332 became 0x1F32", ""},
                    TFaultRow{"break_mxcsr", 1, "MXCSR 0x1F80 became 0xFF80", ""}),
    RowName);

// A "Failed" verdict says what failed: the first failing test, its input,
// what was expected, what came back and the tolerance; in JSON as keys, in
// text on standard error (the verdict line itself unchanged). The same for
// a built-in kernel in this process and a loaded one in its worker.
// The time limit is one without progress: a kernel whose timing takes
// longer than the limit but goes on returning is measured, not killed.
TEST(BenchmarkTimeLimit, ASlowRunThatMakesProgressIsMeasured)
{
    constexpr int limitMs = 150;
    const TCliRun run = RunCli(With("sound") + "benchmark " + Kernel("sound") + "--json --time-limit-ms " +
                               std::to_string(limitMs));
    EXPECT_EQ(run.Exit, 0) << run.Out;
    EXPECT_EQ(run.Out.find("did not return"), std::string::npos) << run.Out;
    double timedMs = 0;
    std::istringstream lines(run.Out);
    for (std::string line; std::getline(lines, line);) {
        const TJson j = TJson::parse(line, nullptr, false);
        if (j.is_object() && j.value("type", "") == "run") {
            EXPECT_FALSE(j.contains("fault")) << line;
            // Nanoseconds per point of each run of 2001 passes over 1000 points.
            for (const char* timing : {"bench1_runs_ns", "bench2_runs_ns"})
                for (const auto& ns : j.at(timing))
                    timedMs += ns.get<double>() * 2001 * 1000 / 1e6;
        }
    }
    // Each timing's three runs took longer than the limit: the limit was
    // reached without the run's end, and the signs of life kept it going.
    EXPECT_GT(timedMs / 2, limitMs) << run.Out;
}

TEST(FailureDetails, TheFirstFailingTestItsInputAndFigures)
{
    const struct {
        std::string Args;
        const char* Test;
        const char* Input;
        const char* Tolerance;
    } rows[] = {
        {"validate --precision extended --kernel RegtToPolMQSPas1 --precision-control single", "range",
         "X = 1e-2000, Y = 1e-2000", "relative 1e-18"},
        {With("break_rounding") + "validate " + Kernel("break_rounding"), "control word", "X = 1, Y = 1", ""},
        {With("break_mxcsr") + "validate " + Kernel("break_mxcsr"), "MXCSR", "X = 1, Y = 1", ""},
    };
    for (const auto& row : rows) {
        const TCliRun json = RunCli(row.Args + " --settle-ms 0 --json", "", false);
        EXPECT_EQ(json.Exit, 1) << row.Args;
        const TJson verdict = TJson::parse(json.Out);
        EXPECT_EQ(verdict.at("verdict"), "Failed");
        const TJson& failure = verdict.at("failure");
        EXPECT_EQ(failure.at("test"), row.Test) << json.Out;
        EXPECT_EQ(failure.at("input"), row.Input) << json.Out;
        EXPECT_EQ(failure.at("tolerance"), row.Tolerance) << json.Out;
        EXPECT_FALSE(failure.at("expected").get<std::string>().empty()) << json.Out;
        EXPECT_FALSE(failure.at("got").get<std::string>().empty()) << json.Out;
        const TCliRun text = RunCli(row.Args + " --settle-ms 0", "", false);
        EXPECT_EQ(CountOf(text.Out, "\n"), 1) << text.Out;
        EXPECT_NE(text.Out.find("\tFailed\n"), std::string::npos) << text.Out;
        const TCliRun both = RunCli(row.Args + " --settle-ms 0");
        EXPECT_NE(both.Out.find(std::string(" failed: the ") + row.Test + " test on " + row.Input + ": expected "),
                  std::string::npos)
            << both.Out;
    }
}

// A library whose start-up code or list is unsound is refused before
// anything runs: one line naming the file and what happened, exit 2.
struct TRefusalRow {
    const char* Variant;
    const char* Says;
};
void PrintTo(const TRefusalRow& row, std::ostream* os) { *os << row.Variant; }

class StartUpRefusal : public testing::TestWithParam<TRefusalRow> {};

TEST_P(StartUpRefusal, OneLineExitTwoNothingRuns)
{
    const TRefusalRow& row = GetParam();
    const std::string report = testing::TempDir() + "isolation-refusal-" + row.Variant + ".txt";
    std::filesystem::remove(report);
    const TCliRun run = RunCli(With(row.Variant) + "validate --all --settle-ms 0 --time-limit-ms 2000 --report " + report);
    EXPECT_EQ(run.Exit, 2) << run.Out;
    EXPECT_EQ(run.Out, "rect2polar-cli: kernel library " + Library(row.Variant) + ": " + row.Says + "\n");
    EXPECT_FALSE(std::filesystem::exists(report));
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, StartUpRefusal,
    testing::Values(
        TRefusalRow{"start_up_exit", "its start-up code ended the process (exit status 0)"},
        TRefusalRow{"start_up_abort", "its start-up code aborted (SIGABRT)"},
        TRefusalRow{"start_up_crash", "its start-up code crashed (SIGSEGV)"},
        TRefusalRow{"start_up_hang", "its start-up code did not return within 2000 ms"},
        TRefusalRow{"start_up_fork", "its start-up code starts processes (fork)"},
        TRefusalRow{"start_up_stdout", "its start-up code writes to standard output"},
        TRefusalRow{"name_tab", "kernel 1's name 'Test\\tname' holds a character that is not printable ASCII (a TAB, a "
                                "line break, a control character or a non-ASCII byte)"},
        TRefusalRow{"name_crlf", "kernel 1's name 'Forged\\r\\nRegtToPolMQSPas1\\tDouble\\t0\\t1\\t1\\t2' holds a character "
                                 "that is not printable ASCII (a TAB, a line break, a control character or a non-ASCII byte)"},
        TRefusalRow{"name_escape", "kernel 1's name '\\x1B[31mRed' holds a character that is not printable ASCII (a TAB, a "
                                   "line break, a control character or a non-ASCII byte)"},
        TRefusalRow{"name_non_ascii", "kernel 1's name 'T\\xC3\\xABst' holds a character that is not printable ASCII (a "
                                      "TAB, a line break, a control character or a non-ASCII byte)"},
        TRefusalRow{"name_long", "kernel 1's name 'Test_sixty_five_characters_one_more_than'... is longer than 64 characters"}),
    [](const testing::TestParamInfo<TRefusalRow>& info) { return std::string(info.param.Variant); });

// A name of exactly 64 printable characters is taken.
// The programs never load a user's library: start-up code that aborts in
// any program but the worker leaves the CLI's listing and verdicts alone.
TEST(NeverLoaded, StartUpCodeThatBehavesOnlyInTheWorker)
{
    const TCliRun kernels = RunCli(With("start_up_outside_worker") + "kernels", "", false);
    EXPECT_EQ(kernels.Exit, 0) << kernels.Out;
    EXPECT_EQ(CountOf(kernels.Out, "Test_start_up_outside_worker\tDouble\t"), 1) << kernels.Out;
    const TCliRun validate =
        RunCli(With("start_up_outside_worker") + "validate " + Kernel("start_up_outside_worker") + "--settle-ms 0");
    EXPECT_EQ(validate.Exit, 0) << validate.Out;
    EXPECT_EQ(CountOf(validate.Out, "Test_start_up_outside_worker\tDouble\t9\tPassed\n"), 1) << validate.Out;
}

// What was listed, hashed and checked is what runs: a library file replaced
// during a run (a rebuild, or a library that rewrites itself) changes
// nothing of the run, and the output says the file changed.
TEST(NeverLoaded, ALibraryReplacedDuringTheRunRunsAsItWasRead)
{
    namespace fs = std::filesystem;
    const std::string copy = testing::TempDir() + "isolation-replaced-" + std::to_string(getpid()) + ".so";
    fs::copy_file(Library("sound"), copy, fs::copy_options::overwrite_existing);
    const std::string command = std::string(R2P_CLI) + " --kernels " + copy +
                                " validate --all --settle-ms 0 --time-limit-ms 5000 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    // The first verdict is a built-in kernel's: the loaded one comes later.
    ASSERT_NE(fgets(buffer, sizeof buffer, pipe), nullptr);
    out += buffer;
    // cp writes over the same inode, as a rebuild does.
    {
        std::ifstream crashing(Library("break_crash"), std::ios::binary);
        std::ofstream over(copy, std::ios::binary | std::ios::trunc);
        over << crashing.rdbuf();
    }
    while (fgets(buffer, sizeof buffer, pipe) != nullptr)
        out += buffer;
    EXPECT_EQ(pclose(pipe), 0) << out;
    EXPECT_EQ(CountOf(out, "Test_sound\tDouble\t9\tPassed\n"), 1) << out;
    EXPECT_EQ(CountOf(out, "kernel library " + copy + " changed on disk after it was read"), 1) << out;
    fs::remove(copy);
}

// A library path is the user's bytes: a TAB or a line break in it is shown
// escaped, and forges no field and no line of the listing.
TEST(NeverLoaded, OddBytesInALibraryPathForgeNoLine)
{
    namespace fs = std::filesystem;
    const std::string folder = testing::TempDir() + "odd\tdir\nRegtToPolMQSPas1\tDouble\t0";
    fs::create_directories(folder);
    const std::string library = folder + "/lib.so";
    fs::copy_file(Library("sound"), library, fs::copy_options::overwrite_existing);
    const TCliRun run = RunCli("--kernels '" + library + "' kernels", "", false);
    EXPECT_EQ(run.Exit, 0) << run.Out;
    EXPECT_EQ(CountOf(run.Out, "RegtToPolMQSPas1\tDouble\t"), 1) << run.Out;
    EXPECT_EQ(CountOf(run.Out, "odd\\tdir\\nRegtToPolMQSPas1\\tDouble\\t0/lib.so\n"), 1) << run.Out;
    fs::remove_all(folder);
}

TEST(KernelNames, SixtyFourPrintableCharactersAreTaken)
{
    const TCliRun run = RunCli(With("name_64") + "kernels");
    EXPECT_EQ(run.Exit, 0) << run.Out;
    EXPECT_NE(run.Out.find("Test_sixty_four_characters_the_longest_name_a_library_may_list__\tDouble"),
              std::string::npos)
        << run.Out;
}

// Validate All with a crashing kernel among the lists: every other verdict is
// printed and the report file written, with the failed line in it.
TEST(Survival, ValidateAllKeepsItsReport)
{
    const std::string report = testing::TempDir() + "isolation-validate-all.txt";
    std::filesystem::remove(report);
    const TCliRun run = RunCli(With("break_abort") + "validate --all --settle-ms 0 --report " + report, "", false);
    EXPECT_EQ(run.Exit, 1);
    EXPECT_EQ(CountOf(run.Out, "\tPassed\n"), 16) << run.Out;
    EXPECT_EQ(CountOf(run.Out, "Test_break_abort\tDouble\t9\tFailed\n"), 1) << run.Out;
    const std::string saved = FileBytes(report);
    EXPECT_EQ(CountOf(saved, "\tPassed\r\n"), 16) << saved;
    EXPECT_EQ(CountOf(saved, "Test_break_abort\tDouble\t9\tFailed\r\n"), 1) << saved;
}

// Repeated benchmark runs with a crashing kernel and a sound one: every
// repetition of the crashing one fails alone, the other's figures come.
TEST(Survival, RepetitionsGoOnAfterAFault)
{
    const TCliRun run = RunCli(With("break_crash") + With("sound") +
                                   "benchmark --precision double --all --repetitions 2 --json",
                               "", false);
    EXPECT_EQ(run.Exit, 1);
    int faults = 0, soundRuns = 0;
    std::istringstream lines(run.Out);
    for (std::string line; std::getline(lines, line);) {
        const TJson j = TJson::parse(line, nullptr, false);
        ASSERT_TRUE(j.is_object()) << line;
        if (j.value("kernel", "") == "Test_break_crash" && j.contains("repetition"))
            faults += j.value("fault", "").find("crashed (SIGSEGV)") != std::string::npos;
        if (j.value("kernel", "") == "Test_sound" && j.contains("repetition"))
            soundRuns += !j.value("failed", true) && j.value("bench1_ns_per_point", 0.0) > 0;
    }
    EXPECT_EQ(faults, 2) << run.Out;
    EXPECT_EQ(soundRuns, 2) << run.Out;
}

// A kernel that changes the control word cannot change the figures of the
// kernel measured after it: the example's accuracy is the same with the
// culprit before it in the list as without it.
TEST(Survival, AccuracyOfTheNextKernelIsUnchanged)
{
    const std::string example = std::string("--kernels ") + R2P_EXAMPLE_C + " ";
    const std::string args = "accuracy --precision double --all --points 2000 --json";
    const TCliRun alone = RunCli(example + args, "", false);
    const TCliRun after = RunCli(With("break_rounding") + example + args, "", false);
    EXPECT_EQ(alone.Exit, 0);
    EXPECT_EQ(after.Exit, 1);
    auto exampleObject = [](const std::string& out) {
        for (const TCliJson& o : ObjectsOf(out))
            if (o.value("kernel", "") == "ExampleDirectC")
                return o;
        return TCliJson();
    };
    EXPECT_FALSE(exampleObject(alone.Out).is_null()) << alone.Out;
    EXPECT_EQ(exampleObject(alone.Out), exampleObject(after.Out));
    const auto objects = ObjectsOf(after.Out);
    EXPECT_TRUE(std::any_of(objects.begin(), objects.end(), [](const TCliJson& o) {
        return o.value("float_state_changed", "") == "control word 0x1332 became 0x1F32";
    })) << after.Out;
}

// accuracy and convert name the input of a fault; convert goes on with the
// next line in a new worker.
TEST(Survival, AccuracyAndConvertNameTheInput)
{
    const TCliRun accuracy = RunCli(With("break_abort") + "accuracy " + Kernel("break_abort") + "--points 100");
    EXPECT_EQ(accuracy.Exit, 1);
    EXPECT_NE(accuracy.Out.find("aborted (SIGABRT) on X = "), std::string::npos) << accuracy.Out;
    // Lines that come together go to the worker as one batch: a crash in it
    // still stands at its own point, and the points around it are answered.
    const TCliRun convert = RunCli(With("break_crash") + "convert " + Kernel("break_crash") + "--stdin --json",
                                   "1 1\\n3 4\\n1 1\\n", false);
    EXPECT_EQ(convert.Exit, 1);
    std::istringstream lines(convert.Out);
    std::string before, crashed, after;
    std::getline(lines, before);
    std::getline(lines, crashed);
    std::getline(lines, after);
    EXPECT_EQ(TJson::parse(before).value("radius_bits", ""), "0x3FF6A09E667F3BCD") << before;
    EXPECT_NE(TJson::parse(crashed).value("error", "").find("crashed (SIGSEGV) on X = 3, Y = 4"), std::string::npos)
        << crashed;
    EXPECT_EQ(TJson::parse(after).value("radius_bits", ""), "0x3FF6A09E667F3BCD") << after;
}

// The processes whose parent is pid.
std::vector<pid_t> ChildrenOf(pid_t pid)
{
    std::vector<pid_t> children;
    DIR* proc = opendir("/proc");
    if (!proc)
        return children;
    while (dirent* e = readdir(proc)) {
        const pid_t candidate = static_cast<pid_t>(std::atoi(e->d_name));
        if (candidate <= 0)
            continue;
        std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(text.substr(close + 2));
        char state;
        pid_t parent = 0;
        rest >> state >> parent;
        if (parent == pid && state != 'Z')
            children.push_back(candidate);
    }
    closedir(proc);
    return children;
}

bool Alive(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close != std::string::npos && text.size() > close + 2 && text[close + 2] != 'Z';
}

// No worker or probe outlives its program: a rect2polar-cli ended while a
// kernel spins takes its child with it. A first SIGTERM only asks it to stop
// after the current run, which the program says at once; the second ends it.
TEST(Survival, NoChildOutlivesItsProgram)
{
    for (const std::string verb : {"benchmark --time-limit-ms 60000", "check --time-limit-ms 60000"}) {
        int err[2];
        ASSERT_EQ(pipe(err), 0);
        const pid_t cli = fork();
        ASSERT_GE(cli, 0);
        if (cli == 0) {
            signal(SIGTERM, SIG_DFL); // as an interactive shell starts it
            dup2(err[1], STDERR_FILENO);
            close(err[0]);
            close(err[1]);
            const std::string command = std::string("exec ") + R2P_CLI + " " + With("break_endless") + verb + " " +
                                        Kernel("break_endless") + ">/dev/null";
            execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(err[1]);
        std::vector<pid_t> children;
        for (int waited = 0; waited < 100 && children.empty(); ++waited) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            children = ChildrenOf(cli);
        }
        ASSERT_FALSE(children.empty()) << verb;
        // Let the child get to the spinning kernel.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        kill(cli, SIGTERM);
        std::string said;
        char buffer[4096];
        for (ssize_t n; said.find(StoppingNote) == std::string::npos && (n = read(err[0], buffer, sizeof buffer)) > 0;)
            said.append(buffer, static_cast<std::size_t>(n));
        EXPECT_NE(said.find(StoppingNote), std::string::npos) << verb << ": " << said;
        kill(cli, SIGTERM);
        int status = 0;
        waitpid(cli, &status, 0);
        close(err[0]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << verb << ": " << said;
        for (pid_t child : children) {
            bool gone = false;
            for (int waited = 0; waited < 50 && !gone; ++waited) {
                gone = !Alive(child);
                if (!gone)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            EXPECT_TRUE(gone) << verb << ": child " << child << " outlived its program";
        }
    }
}
} // namespace
