// rect2polar-cli validate, benchmark and report, run as separate processes.
#include "CliSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <cctype>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {
using TRun = TCliRun;

std::string Read(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class CliCore : public ::testing::Test {
protected:
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("r2p-cli-" + std::to_string(getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string File(const std::string& name, const std::string& content)
    {
        std::ofstream(dir / name, std::ios::binary) << content;
        return (dir / name).string();
    }
};

TEST_F(CliCore, ValidateOneKernelWritesTheVerdictAndTheReport)
{
    const auto report = dir / "v.txt";
    const TRun r = RunCli("validate --precision single --kernel RegtToPolMQSIA32_2 --settle-ms 0 --json --report " + report.string());
    EXPECT_EQ(r.Exit, 0) << r.Out;
    EXPECT_NE(r.Out.find("{\"kernel\":\"RegtToPolMQSIA32_2\",\"precision\":\"Single\",\"alignment_digit\":"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\"verdict\":\"Passed\"}"), std::string::npos);
    const std::string saved = Read(report);
    EXPECT_EQ(saved.substr(0, 26), "RegtToPolMQSIA32_2\tSingle\t");
    EXPECT_EQ(saved.substr(saved.size() - 8), "Passed\r\n");
}

TEST_F(CliCore, BadArgumentsExitTwo)
{
    for (const char* args : {"validate --kernel RegtToPolMQSPas1", "validate --precision double --kernel Nope",
                             "validate --all --settle-ms soon", "validate", "benchmark --bench-test --precision double",
                             "report sort", "report shuffle x.txt", "frobnicate"}) {
        const TRun r = RunCli(args);
        EXPECT_EQ(r.Exit, 2) << args << ": " << r.Out;
        EXPECT_EQ(r.Out.rfind("rect2polar-cli: ", 0), 0u) << r.Out;
    }
}

TEST_F(CliCore, BenchmarkOneKernelPrintsRunsThenTheReport)
{
    const TRun r = RunCli("benchmark --precision double --kernel RectToPol_WEV_IA32_2 --json", "", false);
    EXPECT_EQ(r.Exit, 0) << r.Out;
    std::istringstream lines(r.Out);
    std::string run, last;
    std::getline(lines, run);
    std::getline(lines, last);
    EXPECT_EQ(run.rfind("{\"line\":\"RectToPol_WEV_IA32_2\\tDouble\\t", 0), 0u) << run;
    EXPECT_NE(run.find("\"bench1_ns_per_point\":"), std::string::npos);
    EXPECT_EQ(last.rfind("{\"report\":[\"RectToPol_WEV_IA32_2\\tDouble", 0), 0u) << last;
    EXPECT_NE(last.find("\"spread_class\":\"none\""), std::string::npos);
}

TEST_F(CliCore, ReportVerbsWorkOnASavedReport)
{
    const std::string path = File("r.txt",
                                  "RegtToPolMQSPas1\tSingle\t0\t60\t60\t120\r\n"
                                  "RegtToPolMQSPas1\tDouble\t0\t52\t52\t104\r\n"
                                  "RegtToPolMQSPas1\tDouble\t0\t50\t50\t100\r\n"
                                  "RegtToPolMQSPas1\tExtended\t0\tPassed\r\n");
    const TRun sorted = RunCli("report sort " + path);
    EXPECT_EQ(sorted.Exit, 0);
    EXPECT_EQ(sorted.Out, "RegtToPolMQSPas1\tExtended\t0\tPassed\nRegtToPolMQSPas1\tDouble\t0\t50\t50\t100\n"
                          "RegtToPolMQSPas1\tDouble\t0\t52\t52\t104\nRegtToPolMQSPas1\tSingle\t0\t60\t60\t120\n");
    const TRun spread = RunCli("report spread --json " + path);
    EXPECT_EQ(spread.Exit, 0);
    EXPECT_NE(spread.Out.find("\"fields\":{\"Bench1Edit\":\"\",\"Bench2Edit\":\"\",\"MaxSpreadBenchPercentageEdit\":\"3.9\","
                              "\"FunctionNameEdit\":\"RegtToPolMQSPas1Double\""), std::string::npos) << spread.Out;
    EXPECT_NE(spread.Out.find("\"spread_class\":\"yellow\""), std::string::npos);
    const auto output = dir / "clean.txt";
    const TRun clean = RunCli("report clean --json --output " + output.string() + " " + path);
    EXPECT_EQ(clean.Exit, 0);
    EXPECT_NE(clean.Out.find("\"spread_class\":\"none\""), std::string::npos) << clean.Out;
    // The file is not in runtime order (104 before 100): cleaning orders it
    // first, as the window's report always is, and keeps the fastest line.
    EXPECT_EQ(Read(output), "RegtToPolMQSPas1\tExtended\t0\tPassed\r\nRegtToPolMQSPas1\tDouble\t0\t50\t50\t100\r\n"
                            "RegtToPolMQSPas1\tSingle\t0\t60\t60\t120\r\n");
}

TEST_F(CliCore, ReportRefusesWhatIsNotAReportAndWritesNothing)
{
    const auto output = dir / "never.txt";
    const std::string binary = File("b.bin", std::string("\0\1\2\3binary", 10));
    const std::string text = File("t.txt", "RegtToPolMQSPas1\tDouble\t0\tPassed\r\nnot a report line\r\n");
    for (const std::string& file : {binary, text, (dir / "missing.txt").string()}) {
        const TRun r = RunCli("report clean --output " + output.string() + " " + file);
        EXPECT_EQ(r.Exit, 2) << r.Out;
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    const TRun r = RunCli("report sort " + text);
    EXPECT_NE(r.Out.find("line 2 is not a report line"), std::string::npos) << r.Out;
}
TEST_F(CliCore, CleanOnTwoJoinedReportsKeepsTheFastest)
{
    // Two saved reports joined with cat: each is in runtime order, the whole
    // is not. The window's report always is, so its cleaning keeps the
    // fastest line of each kernel; the command line must keep the same.
    const std::string joined = File("joined.txt",
                                    "RegtToPolMQSPas1\tDouble\t0\t52\t52\t104\r\n"
                                    "RectToPol_WEV_IA32\tDouble\t0\t40\t40\t80\r\n"
                                    "RegtToPolMQSPas1\tDouble\t0\t50\t50\t100\r\n"
                                    "RectToPol_WEV_IA32\tDouble\t0\t41\t41\t82\r\n");
    const TRun r = RunCli("report clean " + joined);
    EXPECT_EQ(r.Exit, 0) << r.Out;
    EXPECT_EQ(r.Out.substr(0, r.Out.find("Bench1Edit")),
              "RectToPol_WEV_IA32\tDouble\t0\t40\t40\t80\nRegtToPolMQSPas1\tDouble\t0\t50\t50\t100\n");
}

TEST_F(CliCore, SpreadShowsTheMaximumSpreadPairApartFromTheAlignmentAnalysis)
{
    const std::string path = File("s.txt",
                                  "RegtToPolMQSPas1\tDouble\t0\t50\t50\t100\r\n"
                                  "RegtToPolMQSPas1\tDouble\t0\t52\t52\t104\r\n"
                                  "RectToPol_WEV_IA32a\tDouble\t0\t50\t50\t100\r\n"
                                  "RectToPol_WEV_IA32b\tDouble\t0\t54\t54\t108\r\n");
    const TRun text = RunCli("report spread " + path);
    EXPECT_EQ(text.Exit, 0);
    EXPECT_NE(text.Out.find("Bench1Edit: 100\nBench2Edit: 108\nMaxSpreadBenchPercentageEdit: 3.9\n"), std::string::npos)
        << text.Out;
    EXPECT_NE(text.Out.find("spread_class: yellow\nmax_spread_bench1: 100\nmax_spread_bench2: 104\n"), std::string::npos)
        << text.Out;
    const TRun json = RunCli("report spread --json " + path);
    EXPECT_NE(json.Out.find("\"spread_class\":\"yellow\",\"max_spread_bench1\":\"100\",\"max_spread_bench2\":\"104\"}"),
              std::string::npos)
        << json.Out;
}

// The number forms of the JSON output: timings as an output stream writes a
// double (six significant digits), accuracy figures with seventeen, whole
// values without a fraction.
TEST_F(CliCore, JsonNumbersKeepTheirForms)
{
    const TRun bench = RunCli("benchmark --precision single --kernel RegtToPolMQSIA32_2 --json", "", false);
    int timings = 0;
    for (const char* key : {"\"bench1_ns_per_point\":", "\"bench2_ns_per_point\":"}) {
        const std::size_t at = bench.Out.find(key);
        ASSERT_NE(at, std::string::npos) << bench.Out;
        const std::size_t start = at + std::string(key).size();
        const std::string number = bench.Out.substr(start, bench.Out.find_first_of(",}", start) - start);
        std::ostringstream streamed;
        streamed << std::stod(number);
        EXPECT_EQ(number, streamed.str());
        EXPECT_LE(std::count_if(number.begin(), number.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }), 6)
            << number;
        ++timings;
    }
    EXPECT_EQ(timings, 2) << bench.Out;
    const TRun acc = RunCli("accuracy --precision extended --kernel RegtToPolMQSPas1 --points 500 --json");
    EXPECT_EQ(acc.Exit, 0);
    EXPECT_NE(acc.Out.find("\"points\":536,\"radius\":{\"max_ulp\":7.5256206245376647e+22,\"mean_ulp\":7.7441310370532321e+21,"),
              std::string::npos)
        << acc.Out;
    EXPECT_NE(acc.Out.find("\"angle\":{\"max_ulp\":1,\"mean_ulp\":0.01358695652173913,"), std::string::npos) << acc.Out;
    EXPECT_NE(acc.Out.find("\"correctly_rounded\":363,\"within_1_ulp\":5,\"worse\":0,\"raised\":{\"overflow\":168}}}"),
              std::string::npos)
        << acc.Out;
    const TRun accText = RunCli("accuracy --precision extended --kernel RegtToPolMQSPas1 --points 500");
    EXPECT_NE(accText.Out.find("RegtToPolMQSPas1\tExtended\tAngle\t1\t0.0136\t363\t5\t0\toverflow 168\t"), std::string::npos)
        << accText.Out;
}
// The figures are rounded to nearest whatever --rounding the kernels run
// under: the text's four decimals are those of the JSON's seventeen digits,
// and those read back to the same digits.
TEST_F(CliCore, FiguresAreRoundedToNearestUnderTheUsersRounding)
{
    const std::string args = "accuracy --precision extended --kernel RegtToPolMQSPas1 --points 500 --rounding ";
    for (const char* rounding : {"up", "down"}) {
        const TRun json = RunCli(args + rounding + " --json");
        const TRun text = RunCli(args + rounding);
        ASSERT_EQ(json.Exit, 0) << json.Out;
        for (const char* field : {"\"radius\"", "\"angle\""}) {
            const std::size_t object = json.Out.find(field);
            ASSERT_NE(object, std::string::npos) << json.Out;
            for (const char* key : {"\"max_ulp\":", "\"mean_ulp\":"}) {
                const std::size_t at = json.Out.find(key, object) + std::string(key).size();
                const std::string digits = json.Out.substr(at, json.Out.find(',', at) - at);
                char nearest[64];
                std::snprintf(nearest, sizeof nearest, "%.17g", std::stod(digits));
                EXPECT_EQ(digits, nearest) << rounding << " " << field << key;
                if (std::string(key) == "\"mean_ulp\":" && std::string(field) == "\"angle\"") {
                    std::snprintf(nearest, sizeof nearest, "\tAngle\t1\t%.4f\t", std::stod(digits));
                    EXPECT_NE(text.Out.find(nearest), std::string::npos) << rounding << ": " << nearest << " in " << text.Out;
                }
            }
        }
    }
}

// At a terminal the long verbs say which kernel of how many is running and
// show each line as it is made; through a pipe the output is the report alone.
TEST_F(CliCore, ATerminalSeesProgressAndLinesAsTheyCome)
{
    const std::string validate = "validate --precision single --kernel RegtToPolMQSIA32_2 --settle-ms 0";
    const TRun shown = RunCliOnTerminal(validate);
    EXPECT_EQ(shown.Exit, 0) << shown.Out;
    EXPECT_NE(shown.Out.find("\r\033[Kvalidate 1/1: RegtToPolMQSIA32_2 Single"), std::string::npos) << shown.Out;
    EXPECT_NE(shown.Out.find("RegtToPolMQSIA32_2\tSingle\t"), std::string::npos) << shown.Out;
    const TRun piped = RunCli(validate);
    EXPECT_EQ(piped.Out.find('\033'), std::string::npos) << piped.Out;
    EXPECT_EQ(std::count(piped.Out.begin(), piped.Out.end(), '\n'), 1) << piped.Out;

    const std::string benchmark = "benchmark --precision single --kernel RegtToPolMQSIA32_2";
    const TRun live = RunCliOnTerminal(benchmark);
    EXPECT_EQ(live.Exit, 0) << live.Out;
    EXPECT_NE(live.Out.find("\r\033[Kbenchmark 1/1: RegtToPolMQSIA32_2 Single"), std::string::npos) << live.Out;
    auto lineCount = [](const std::string& out) {
        int n = 0;
        for (std::size_t at = out.find("RegtToPolMQSIA32_2\tSingle\t"); at != std::string::npos;
             at = out.find("RegtToPolMQSIA32_2\tSingle\t", at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(lineCount(live.Out), 2) << "the run as it ended, then the final report: " << live.Out;
    const TRun quiet = RunCli(benchmark, "", false);
    EXPECT_EQ(lineCount(quiet.Out), 1) << quiet.Out;
    EXPECT_EQ(quiet.Out.find('\033'), std::string::npos) << quiet.Out;
}
} // namespace
