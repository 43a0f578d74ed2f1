// benchmark --data FILE and benchmark --classes through the program: the
// rows of each form, the class a kernel is slow on pointed out, the points
// file refused with its line, and the defined benchmark's options refused.
#include "CliSupport.h"

#include <filesystem>
#include <fstream>

namespace {
const std::string SlowKernel = std::string("--kernels ") + R2P_TEST_SLOW_SUBNORMAL +
                               " benchmark --precision double --kernel Test_slow_subnormal";

std::string PointsFile(const std::string& name, const std::string& text)
{
    const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
}

// The rows of --json output, after its context object.
std::vector<TCliJson> TimingsOf(const std::string& out)
{
    std::vector<TCliJson> rows;
    for (const TCliJson& object : ObjectsOf(out)) {
        EXPECT_TRUE(object["type"] == "data_timing" || object["type"] == "context") << object.dump();
        if (object["type"] == "data_timing")
            rows.push_back(object);
    }
    return rows;
}

// A kernel that is slow on subnormal X only: the class table points out
// that class, and no other, against random normal numbers.
TEST(CliDataBenchmark, TheClassTablePointsOutTheSlowClass)
{
    const TCliRun run = RunCli(SlowKernel + " --classes --json", "", false);
    ASSERT_EQ(run.Exit, 0) << run.Out;
    const std::vector<TCliJson> rows = TimingsOf(run.Out);
    const char* classes[] = {"benchmark data",   "random normal numbers", "|Y| much smaller than |X|",
                             "X close to plus or minus Y", "subnormal inputs", "results near overflow",
                             "zeros and axes"};
    ASSERT_EQ(rows.size(), std::size(classes));
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const TCliJson& r = rows[k];
        EXPECT_EQ(r["type"], "data_timing");
        EXPECT_EQ(r["kernel"], "Test_slow_subnormal");
        EXPECT_EQ(r["form"], "point");
        EXPECT_EQ(r["inputs"], classes[k]);
        EXPECT_GT(r["ns_per_point"].get<double>(), 0);
        EXPECT_EQ(r["run_ns_per_point"].size(), 3u);
        const std::string name = classes[k];
        if (name == "subnormal inputs") {
            ASSERT_TRUE(r["slower"].is_string()) << r.dump();
            EXPECT_EQ(r["slower"].get<std::string>().rfind("subnormal inputs: ", 0), 0u);
            // The slow class is given fewer passes within its time budget.
            EXPECT_LT(r["passes"].get<int>(), rows[1]["passes"].get<int>());
        } else if (name == "random normal numbers") {
            EXPECT_TRUE(r["slower"].is_null());
        }
    }
}

// The text form: a header, a row per class with its note or "-"; the
// table forms the same rows under their columns.
TEST(CliDataBenchmark, EveryFormCarriesTheRows)
{
    const TCliRun text = RunCli(SlowKernel + " --classes", "", false);
    ASSERT_EQ(text.Exit, 0) << text.Out;
    const std::vector<std::string> lines = LinesOf(text.Out);
    ASSERT_EQ(lines.size(), 8u) << text.Out;
    EXPECT_EQ(lines[0], "kernel\tprecision\tform\tinputs\tpoints\tpasses\tns_per_point\tnote");
    EXPECT_EQ(lines[2].rfind("Test_slow_subnormal\tDouble\tpoint\trandom normal numbers\t1000\t", 0), 0u);
    EXPECT_EQ(lines[2].substr(lines[2].size() - 2), "\t-");
    EXPECT_NE(lines[5].find("\tsubnormal inputs: "), std::string::npos) << lines[5];
    const TCliRun csv = RunCli(SlowKernel + " --classes --format csv", "", false);
    ASSERT_EQ(csv.Exit, 0);
    const std::vector<std::string> rows = LinesOf(csv.Out);
    ASSERT_EQ(rows.size(), 8u);
    EXPECT_EQ(rows[0], "kernel,precision,form,inputs,points,passes,ns_per_point,cpu_share,shared,slower,fault,"
                       "float_state_changed\r");
    const TCliRun markdown = RunCli(SlowKernel + " --classes --format markdown", "", false);
    ASSERT_EQ(markdown.Exit, 0);
    EXPECT_EQ(LinesOf(markdown.Out).size(), 9u); // header, delimiter, seven rows
}

// The user's points, each line as accuracy reads it; a built-in kernel runs
// in this process.
TEST(CliDataBenchmark, TheUsersPointsAreTimed)
{
    const std::string file = PointsFile("points.txt", "# X Y\n3 4\n0x1p-1070, 1\n\n-2 0.5 rest\n");
    const TCliRun run =
        RunCli("benchmark --precision double --kernel RegtToPolMQSPas1 --data " + file + " --json", "", false);
    ASSERT_EQ(run.Exit, 0) << run.Out;
    const std::vector<TCliJson> rows = TimingsOf(run.Out);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["inputs"], file);
    EXPECT_EQ(rows[0]["points"], 3);
    EXPECT_GE(rows[0]["passes"].get<int>(), 1);
    EXPECT_TRUE(rows[0]["slower"].is_null());
}

// A kernel that changes the control word has it said on its rows, and the
// command fails (exit 1) as a benchmark run under a changed state does.
TEST(CliDataBenchmark, AChangedFloatingPointStateIsSaid)
{
    const std::string file = PointsFile("two.txt", "3 4\n1 1\n");
    const TCliRun run = RunCli(std::string("--kernels ") + R2P_TEST_BREAK_ROUNDING +
                                   " benchmark --precision double --kernel Test_break_rounding --data " + file + " --json",
                               "", false);
    EXPECT_EQ(run.Exit, 1) << run.Out;
    const std::vector<TCliJson> rows = TimingsOf(run.Out);
    ASSERT_EQ(rows.size(), 1u) << run.Out;
    ASSERT_TRUE(rows[0].contains("float_state_changed")) << rows[0].dump();
    EXPECT_NE(rows[0]["float_state_changed"].get<std::string>().find("control word"), std::string::npos);
}

// A built-in kernel that traps on a class (overflow unmasked in the
// start-up control word) has the trap on that row and said with its class;
// the classes after it are timed; exit 1.
TEST(CliDataBenchmark, ATrapEndsItsRowOnly)
{
    const TCliRun run = RunCli("benchmark --precision extended --kernel RegtToPolMQSPas1 --classes");
    EXPECT_EQ(run.Exit, 1) << run.Out;
    EXPECT_NE(run.Out.find("RegtToPolMQSPas1\tExtended\tpoint\tresults near overflow\t1000\t-\tfailed\tFloating point "
                           "overflow\n"),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("rect2polar-cli: RegtToPolMQSPas1 Extended (point) on results near overflow: Floating "
                           "point overflow\n"),
              std::string::npos)
        << run.Out;
    const std::size_t zeros = run.Out.find("RegtToPolMQSPas1\tExtended\tpoint\tzeros and axes\t1000\t");
    ASSERT_NE(zeros, std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.substr(zeros, run.Out.find('\n', zeros) - zeros).find("failed"), std::string::npos) << run.Out;
}

// What is refused before anything runs, with exit status 2.
TEST(CliDataBenchmark, RefusalsSayWhy)
{
    const std::string bad = PointsFile("bad.txt", "1 2\n3 x\n");
    const std::string empty = PointsFile("empty.txt", "# nothing\n");
    const std::string target = "benchmark --precision double --kernel RegtToPolMQSPas1 ";
    const struct {
        std::string Args, Message;
    } cases[] = {
        {target + "--data " + bad, "line 2: Y is not a number: 'x'"},
        {target + "--data " + empty, "holds no point"},
        {target + "--data /nonexistent/points.txt", "cannot be read"},
        {target + "--classes --data " + bad, "give either --data FILE or --classes, not both"},
        {target + "--classes --report r.txt", "it takes no --report"},
        {target + "--classes --repetitions 3", "takes no --repetitions"},
        {"benchmark --bench-test --classes", "it takes no --bench-test"},
    };
    for (const auto& c : cases) {
        const TCliRun run = RunCli(c.Args);
        EXPECT_EQ(run.Exit, 2) << c.Args << "\n" << run.Out;
        EXPECT_NE(run.Out.find(c.Message), std::string::npos) << c.Args << "\n" << run.Out;
    }
}
} // namespace
