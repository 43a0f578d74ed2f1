// rect2polar-cli benchmark --repetitions and compare, run as separate
// processes. The benchmark runs are on one kernel with few repetitions; the
// comparisons are on hand-written files with known samples.
#include "CliSupport.h"
#include "bench/Repetitions.h"
#include "kernels/Catalogue.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
using TJson = nlohmann::json;

std::vector<TJson> JsonLines(const std::string& text)
{
    std::vector<TJson> objects;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        objects.push_back(TJson::parse(line)); // throws, failing the test, on a line that is not JSON
    return objects;
}

std::size_t Count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

class CliRepetitions : public ::testing::Test {
protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("r2p-rep-" + std::to_string(getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string File(const std::string& name, const std::string& content)
    {
        std::ofstream(dir / name, std::ios::binary) << content;
        return (dir / name).string();
    }
};

const char* const OneKernel = "benchmark --precision single --kernel RegtToPolMQSIA32_2";

TEST_F(CliRepetitions, RepeatedRunsThenOneAggregateThenTheReport)
{
    const TCliRun r = RunCli(std::string(OneKernel) + " --repetitions 3 --seed 7 --json", "", false);
    ASSERT_EQ(r.Exit, 0) << r.Out;
    const std::vector<TJson> objects = JsonLines(r.Out);
    ASSERT_EQ(objects.size(), 5u) << r.Out;
    std::vector<double> bench1, bench2;
    for (int k = 0; k < 3; ++k) {
        const TJson& run = objects[static_cast<std::size_t>(k)];
        // Today's run object first, then what the repetitions add.
        const std::vector<std::string> keys = {"line", "bench1_ns_per_point", "bench2_ns_per_point", "kernel",
                                               "precision", "repetition", "failed", "bench1_score", "bench2_score",
                                               "involuntary_switches", "cpu_share", "shared"};
        std::vector<std::string> found;
        for (const auto& [key, value] : run.items())
            found.push_back(key);
        std::sort(found.begin(), found.end());
        std::vector<std::string> expected = keys;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(found, expected) << run.dump();
        EXPECT_EQ(r.Out.find("{\"line\":\"RegtToPolMQSIA32_2\\tSingle\\t"), 0u);
        EXPECT_EQ(run["kernel"], "RegtToPolMQSIA32_2");
        EXPECT_EQ(run["precision"], "Single");
        EXPECT_EQ(run["repetition"], k + 1);
        EXPECT_TRUE(run["shared"].is_boolean());
        EXPECT_GE(run["involuntary_switches"].get<int>(), 0);
        bench1.push_back(run["bench1_ns_per_point"].get<double>());
        bench2.push_back(run["bench2_ns_per_point"].get<double>());
    }
    const TJson& aggregate = objects[3];
    EXPECT_EQ(aggregate["kernel"], "RegtToPolMQSIA32_2");
    EXPECT_EQ(aggregate["precision"], "Single");
    EXPECT_EQ(aggregate["repetitions"], 3);
    EXPECT_TRUE(aggregate["unstable"].is_boolean());
    bool unstable = false;
    for (const auto& [name, samples] : {std::pair<const char*, std::vector<double>*>{"bench1", &bench1},
                                        {"bench2", &bench2}}) {
        const TJson& s = aggregate[name];
        for (const char* key : {"min", "median", "mean", "stddev", "cv"})
            ASSERT_TRUE(s.contains(key)) << name << ' ' << key;
        std::sort(samples->begin(), samples->end());
        // The runs and the aggregate are written with the same six digits.
        EXPECT_EQ(s["min"].get<double>(), samples->front()) << name;
        EXPECT_EQ(s["median"].get<double>(), (*samples)[1]) << name;
        EXPECT_EQ(s["max"].get<double>(), samples->back()) << name;
        EXPECT_LE(s["min"].get<double>(), s["median"].get<double>());
        EXPECT_LE(s["median"].get<double>(), s["max"].get<double>());
        EXPECT_LE(s["min"].get<double>(), s["mean"].get<double>());
        EXPECT_LE(s["mean"].get<double>(), s["max"].get<double>());
        const double cv = s["stddev"].get<double>() / s["mean"].get<double>();
        EXPECT_NEAR(s["cv"].get<double>(), cv, 1e-5 * cv + 1e-9) << name;
        unstable = unstable || s["cv"].get<double>() > 0.02;
    }
    EXPECT_EQ(aggregate["unstable"].get<bool>(), unstable);
    ASSERT_TRUE(objects[4].contains("report"));
    EXPECT_EQ(objects[4]["report"].size(), 3u); // every repetition's report line, as the window keeps them

    // Its own output compared with itself: nothing changed, and three
    // repetitions cannot reach 0.05.
    const std::string path = File("self.json", r.Out);
    const TCliRun same = RunCli("compare --json --fail-above 0 " + path + " " + path, "", false);
    EXPECT_EQ(same.Exit, 0) << same.Out;
    const std::vector<TJson> compared = JsonLines(same.Out);
    ASSERT_EQ(compared.size(), 2u) << same.Out;
    EXPECT_EQ(compared[0]["bench1"]["change_percent"].get<double>(), 0.0);
    EXPECT_TRUE(compared[0]["bench1"]["too_few"].get<bool>());
}

TEST_F(CliRepetitions, TheRunsFollowTheSeededInterleavedOrder)
{
    std::vector<TKernelRef> list;
    for (int k = 0; k < static_cast<int>(CatalogueNames(TPrecision::Double).size()); ++k)
        list.push_back({TPrecision::Double, k});
    // A seed whose order is not the list's own, so that following the list
    // would not pass.
    uint64_t seed = 1;
    while (InterleavedOrder(list, 1, seed) == list)
        ++seed;
    const TCliRun r = RunCli("benchmark --precision double --all --repetitions 1 --json --seed " + std::to_string(seed),
                             "", false);
    ASSERT_EQ(r.Exit, 0) << r.Out;
    std::vector<std::string> ran, expected;
    for (const TJson& object : JsonLines(r.Out))
        if (object.contains("repetition"))
            ran.push_back(object["kernel"]);
    for (const TKernelRef& k : InterleavedOrder(list, 1, seed))
        expected.push_back(CatalogueNames(k.Precision)[static_cast<std::size_t>(k.Item)]);
    EXPECT_EQ(ran, expected) << "seed " << seed;
}

TEST_F(CliRepetitions, WithoutRepetitionsTheRunObjectIsAsBefore)
{
    const TCliRun r = RunCli(std::string(OneKernel) + " --json", "", false);
    ASSERT_EQ(r.Exit, 0) << r.Out;
    const std::vector<TJson> objects = JsonLines(r.Out);
    ASSERT_EQ(objects.size(), 2u) << r.Out;
    EXPECT_EQ(objects[0].size(), 3u) << r.Out; // line, bench1_ns_per_point, bench2_ns_per_point
    EXPECT_TRUE(objects[0].contains("bench2_ns_per_point"));
    EXPECT_TRUE(objects[1].contains("report"));
}

TEST_F(CliRepetitions, TextShowsTheTableAndARefusedPinOnce)
{
    const TCliRun r = RunCli(std::string(OneKernel) + " --repetitions 2 --cpu 1000000");
    ASSERT_EQ(r.Exit, 0) << r.Out;
    EXPECT_EQ(Count(r.Out, "rect2polar-cli: pinning to CPU 1000000 failed"), 1u) << r.Out;
    EXPECT_EQ(Count(r.Out, "kernel\tprecision\ttiming\truns\tmin_ns\tmedian_ns\tmean_ns\tstddev_ns\tcv\t"), 1u) << r.Out;
    EXPECT_EQ(Count(r.Out, "RegtToPolMQSIA32_2\tSingle\tBench1\t2\t"), 1u) << r.Out;
    EXPECT_EQ(Count(r.Out, "RegtToPolMQSIA32_2\tSingle\tBench2\t2\t"), 1u) << r.Out;
    // Each row ends with its mark: unstable where the cv exceeds 2 %.
    std::istringstream lines(r.Out);
    int rows = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("\tBench") == std::string::npos)
            continue;
        std::vector<std::string> fields;
        std::istringstream columns(line);
        for (std::string field; std::getline(columns, field, '\t');)
            fields.push_back(field);
        ASSERT_EQ(fields.size(), 15u) << line;
        const double cvPercent = std::stod(fields[8]);
        if (std::fabs(cvPercent - 2) > 0.005) { // the mark follows the unrounded cv
            EXPECT_EQ(fields[14], cvPercent > 2 ? "UNSTABLE (cv > 2%)" : "stable") << line;
        }
        ++rows;
    }
    EXPECT_EQ(rows, 2) << r.Out;
    EXPECT_NE(r.Out.find("Max Spread [%]: "), std::string::npos);
    // The interference warning, if any, comes once.
    EXPECT_LE(Count(r.Out, "runs were preempted or shared their processor"), 1u);
}

TEST_F(CliRepetitions, BadRepetitionArgumentsExitTwo)
{
    for (const std::string extra : {" --repetitions 0", " --repetitions 100001", " --repetitions x", " --repetitions -1", " --repetitions",
                                    " --seed 5", " --repetitions 2 --seed x", " --repetitions 2 --seed -3",
                                    " --cpu x"}) {
        const TCliRun r = RunCli(OneKernel + extra);
        EXPECT_EQ(r.Exit, 2) << extra << ": " << r.Out;
        EXPECT_EQ(r.Out.rfind("rect2polar-cli: ", 0), 0u) << r.Out;
        EXPECT_EQ(Count(r.Out, "\n"), 1u) << r.Out;
    }
    const TCliRun r = RunCli("benchmark --bench-test --repetitions 2");
    EXPECT_EQ(r.Exit, 2) << r.Out;
    EXPECT_NE(r.Out.find("--bench-test"), std::string::npos) << r.Out;
}

// A benchmark --repetitions --json output with the given Bench1 samples of
// each kernel (Bench2 the same plus one).
struct TFixtureKernel {
    std::string Kernel, Precision;
    std::vector<double> Samples;
};
std::string Fixture(const std::vector<TFixtureKernel>& kernels)
{
    std::string out;
    for (const auto& k : kernels)
        for (std::size_t i = 0; i < k.Samples.size(); ++i)
            out += TJson{{"line", k.Kernel + "\t" + k.Precision + "\t0\t1\t1\t2"},
                         {"bench1_ns_per_point", k.Samples[i]},
                         {"bench2_ns_per_point", k.Samples[i] + 1},
                         {"kernel", k.Kernel},
                         {"precision", k.Precision},
                         {"repetition", i + 1},
                         {"failed", false}}
                       .dump() +
                   "\n";
    for (const auto& k : kernels)
        out += TJson{{"kernel", k.Kernel}, {"precision", k.Precision}, {"repetitions", k.Samples.size()},
                     {"bench1", {{"min", 0}}}, {"bench2", {{"min", 0}}}, {"unstable", false}}
                   .dump() +
               "\n";
    return out + "{\"report\":[],\"max_spread\":\"\",\"function_name\":\"\",\"spread_class\":\"none\"}\n";
}

const std::vector<double> Five{10, 11, 12, 13, 14};
const std::vector<double> FiveSlower{20, 21, 22, 23, 24}; // median 12 -> 22: +83.33 %
const std::vector<double> FiveFaster{5, 6, 7, 8, 9};
const std::vector<double> Mixed{9.5, 11.5, 12, 12.5, 14.5};

// Every run of the new file failed: nothing to compare, and with
// --fail-above it counts as slower.
TEST_F(CliRepetitions, CompareANewFileWithOnlyFailedRuns)
{
    const std::string base = File("base.json", Fixture({{"RegtToPolMQSPas1", "Double", Five}}));
    const std::string failed = File(
        "failed.json",
        TJson{{"line", "RegtToPolMQSPas1\tDouble\t0\tFailed\t9999\t9999"}, {"bench1_ns_per_point", 0},
              {"bench2_ns_per_point", 0}, {"kernel", "RegtToPolMQSPas1"}, {"precision", "Double"}, {"repetition", 1},
              {"failed", true}}
                .dump() +
            "\n" +
            TJson{{"kernel", "RegtToPolMQSPas1"}, {"precision", "Double"}, {"repetitions", 1},
                  {"bench1", {{"min", 0}}}, {"bench2", {{"min", 0}}}, {"unstable", false}}
                .dump() +
            "\n{\"report\":[],\"max_spread\":\"\",\"function_name\":\"\",\"spread_class\":\"none\"}\n");
    const TCliRun plain = RunCli("compare " + base + " " + failed, "", false);
    EXPECT_EQ(plain.Exit, 0) << plain.Out;
    EXPECT_NE(plain.Out.find("no successful runs in " + failed), std::string::npos) << plain.Out;
    EXPECT_EQ(plain.Out.find("-100"), std::string::npos) << plain.Out;
    const TCliRun gate = RunCli("compare --fail-above 0 " + base + " " + failed, "", false);
    EXPECT_EQ(gate.Exit, 1) << gate.Out;
    const TCliRun json = RunCli("compare --json " + base + " " + failed, "", false);
    const std::vector<TJson> objects = JsonLines(json.Out);
    ASSERT_FALSE(objects.empty()) << json.Out;
    EXPECT_TRUE(objects[0]["bench1"]["new_has_no_runs"].get<bool>());
}

TEST_F(CliRepetitions, CompareTable)
{
    const std::string base = File("base.json", Fixture({{"RegtToPolMQSPas1", "Double", Five},
                                                        {"RegtToPolMQSPas1", "Single", {10, 11, 12}},
                                                        {"RectToPol_WEV_PAS", "Double", Five},
                                                        {"OnlyInBase", "Double", Five}}));
    const std::string slower = File("slower.json", Fixture({{"RegtToPolMQSPas1", "Double", FiveSlower},
                                                            {"RegtToPolMQSPas1", "Single", {20, 21, 22}},
                                                            {"RectToPol_WEV_PAS", "Double", Mixed},
                                                            {"OnlyInNew", "Single", Five}}));
    const std::string faster = File("faster.json", Fixture({{"RegtToPolMQSPas1", "Double", FiveFaster}}));
    struct TCase {
        std::string Args;
        int Exit;
    };
    for (const TCase& c : std::vector<TCase>{{base + " " + slower, 0},
                                             {base + " " + slower + " --fail-above 80", 1},
                                             {base + " " + slower + " --fail-above 84", 0},
                                             {base + " " + slower + " --fail-above 80 --alpha 0.005", 0},
                                             {base + " " + faster + " --fail-above 0", 0},
                                             {slower + " " + base + " --fail-above 0", 0}}) {
        const TCliRun r = RunCli("compare " + c.Args, "", false);
        EXPECT_EQ(r.Exit, c.Exit) << c.Args << ": " << r.Out;
    }

    const TCliRun r = RunCli("compare --json --fail-above 80 " + base + " " + slower, "", false);
    ASSERT_EQ(r.Exit, 1) << r.Out;
    const std::vector<TJson> objects = JsonLines(r.Out);
    ASSERT_EQ(objects.size(), 6u) << r.Out;
    // 5 vs 5, fully separated: the exact two-sided p is 2 / C(10, 5) = 2 / 252.
    const TJson& separated = objects[0];
    EXPECT_EQ(separated["kernel"], "RegtToPolMQSPas1");
    EXPECT_EQ(separated["precision"], "Double");
    EXPECT_EQ(separated["base_repetitions"], 5);
    for (const char* timing : {"bench1", "bench2"}) {
        EXPECT_NEAR(separated[timing]["p_value"].get<double>(), 2.0 / 252, 1e-7) << r.Out;
        EXPECT_TRUE(separated[timing]["significant"].get<bool>());
        EXPECT_FALSE(separated[timing]["too_few"].get<bool>());
    }
    EXPECT_NEAR(separated["bench1"]["change_percent"].get<double>(), 1000.0 / 12, 1e-3);
    EXPECT_NEAR(separated["bench2"]["change_percent"].get<double>(), 1000.0 / 13, 1e-3); // 13 -> 23
    EXPECT_TRUE(separated["slower"].get<bool>());
    // 3 vs 3: even full separation gives p = 2 / 20 = 0.1 > 0.05.
    const TJson& few = objects[1];
    EXPECT_EQ(few["precision"], "Single");
    EXPECT_NEAR(few["bench1"]["p_value"].get<double>(), 0.1, 1e-9);
    EXPECT_TRUE(few["bench1"]["too_few"].get<bool>());
    EXPECT_FALSE(few["bench1"]["significant"].get<bool>());
    EXPECT_FALSE(few["slower"].get<bool>());
    // Overlapping samples of the same median: no change, not significant.
    const TJson& overlap = objects[2];
    EXPECT_EQ(overlap["kernel"], "RectToPol_WEV_PAS");
    EXPECT_EQ(overlap["bench1"]["change_percent"].get<double>(), 0.0);
    EXPECT_FALSE(overlap["bench1"]["significant"].get<bool>());
    EXPECT_GT(overlap["bench1"]["p_value"].get<double>(), 0.5);
    EXPECT_EQ(objects[3]["kernel"], "OnlyInNew");
    EXPECT_EQ(objects[3]["only_in"], "new");
    EXPECT_EQ(objects[4]["kernel"], "OnlyInBase");
    EXPECT_EQ(objects[4]["only_in"], "base");
    EXPECT_EQ(objects[5]["slower"], TJson::array({"RegtToPolMQSPas1 Double"}));

    const TCliRun text = RunCli("compare --fail-above 80 " + base + " " + slower, "", false);
    EXPECT_NE(text.Out.find("RegtToPolMQSPas1\tDouble\tBench1\t5\t5\t12.000\t22.000\t+83.33%\t0.00793651\t"
                            "significant: slower, beyond 80%\n"),
              std::string::npos)
        << text.Out;
    EXPECT_NE(text.Out.find("RegtToPolMQSPas1\tSingle\tBench1\t3\t3\t11.000\t21.000\t+90.91%\t0.1\t"
                            "too few repetitions for the test (3 vs 3: the smallest possible p is 0.1)\n"),
              std::string::npos)
        << text.Out;
    EXPECT_NE(text.Out.find("OnlyInBase\tDouble\t-\tonly in " + base + "\n"), std::string::npos) << text.Out;
    const TCliRun quicker = RunCli("compare " + base + " " + faster, "", false);
    EXPECT_NE(quicker.Out.find("-41.67%\t0.00793651\tsignificant: faster\n"), std::string::npos) << quicker.Out;
}

TEST_F(CliRepetitions, CompareRefusesWhatIsNoRepeatedBenchmark)
{
    const std::string good = File("good.json", Fixture({{"RegtToPolMQSPas1", "Double", Five}}));
    const std::string notJson = File("text.json", "RegtToPolMQSPas1\tDouble\t0\t1\t1\t2\n");
    const std::string today = File("today.json", "{\"line\":\"x\",\"bench1_ns_per_point\":1,\"bench2_ns_per_point\":1}\n"
                                                 "{\"report\":[],\"max_spread\":\"\"}\n");
    const std::string empty = File("empty.json", "");
    const std::string badRun = File("badrun.json", "{\"kernel\":\"K\",\"precision\":\"Double\",\"repetition\":1,"
                                                   "\"bench1_ns_per_point\":\"fast\"}\n");
    const std::string badPrecision = File("badprec.json", "{\"kernel\":\"K\",\"precision\":\"Quad\",\"repetition\":1,"
                                                          "\"bench1_ns_per_point\":1,\"bench2_ns_per_point\":1}\n");
    for (const std::string& args :
         {notJson + " " + good, good + " " + today, empty + " " + good, good + " " + badRun, badPrecision + " " + good,
          good + " " + (dir / "missing.json").string(), good, good + " " + good + " --alpha 2",
          good + " " + good + " --alpha x", good + " " + good + " --fail-above -1", good + " " + dir.string()}) {
        const TCliRun r = RunCli("compare " + args);
        EXPECT_EQ(r.Exit, 2) << args << ": " << r.Out;
        EXPECT_EQ(r.Out.rfind("rect2polar-cli: ", 0), 0u) << r.Out;
        EXPECT_EQ(Count(r.Out, "\n"), 1u) << r.Out;
    }
    const TCliRun help = RunCli("compare --help");
    EXPECT_EQ(help.Exit, 0);
    EXPECT_NE(help.Out.find("--fail-above"), std::string::npos) << help.Out;
}
} // namespace
