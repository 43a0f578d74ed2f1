// The verbs of rect2polar-cli called as functions of the r2p_cli library:
// the words of a command line and string streams in, the exit status and
// what was written out. The end-to-end tests (exit codes of the program,
// signals, a full standard output) run the program itself.
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

using namespace r2p;

namespace {
struct TVerbRun {
    int Exit = -1;
    std::string Out, Err;
};

TVerbRun RunWords(const std::vector<std::string>& words, const std::string& input = "")
{
    std::istringstream in(input);
    std::ostringstream out, err;
    TVerbRun run;
    run.Exit = RunCommandLine(words, TVerbStreams{in, out, err});
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// Each verb on its streams: what it writes to standard output (the start of
// it) and its exit status. The figures are those of the kernels' exact
// results: 3-4-5 and 5-12-13 are exact in every precision.
TEST(CliVerbs, EachVerbWritesItsResultsOnTheStreamsItIsGiven)
{
    struct TCase {
        const char* Words;
        const char* Input;
        int Exit;
        const char* OutStarts;
        const char* OutHas;
    };
    for (const TCase& c : {
             TCase{"kernels", "", 0, "RegtToPolMQSPas1\tExtended\t", "RegtToPolMQSIA32_2\tSingle\t"},
             TCase{"kernels --format json", "", 0, "{\"kernel\":\"RegtToPolMQSPas1\"", "\"type\":\"kernel\"}"},
             TCase{"convert --precision double --kernel RegtToPolMQSPas1 3 4", "", 0,
                   "RegtToPolMQSPas1 Double (3, 4): Radius 5 [0x4014000000000000]", ""},
             // The correctly rounded values and the errors: Radius 5 is exact; the
             // Angle's error against atan2(4, 3) at 300 bits (mpmath) is 0.40890 ulp.
             TCase{"convert --precision double --kernel RegtToPolMQSPas1 --reference 3 4", "", 0,
                   "RegtToPolMQSPas1 Double (3, 4): Radius 5 [0x4014000000000000]  Angle 0.9272952180016122 "
                   "[0x3FEDAC670561BB4F]  correctly rounded: Radius 5 [0x4014000000000000] 0 ulp  Angle "
                   "0.9272952180016122 [0x3FEDAC670561BB4F] 0.4089 ulp\n",
                   ""},
             TCase{"convert --precision single --kernel RegtToPolMQSIA32_2 --reference --json 1 3", "", 0,
                   "{\"kernel\":\"RegtToPolMQSIA32_2\"", "\"reference_radius_bits\":\"0x404A62C2\""},
             TCase{"convert --precision double --kernel RegtToPolMQSPas1 --stdin", "5 12\n", 0,
                   "RegtToPolMQSPas1 Double (5, 12): Radius 13 [0x402A000000000000]", ""},
             TCase{"convert --precision single --kernel RegtToPolMQSIA32_2 --json -- -3 -4", "", 0,
                   "{\"kernel\":\"RegtToPolMQSIA32_2\",\"precision\":\"Single\"", "\"radius\":\"5\""},
             TCase{"check --precision single --kernel RegtToPolMQSIA32_2 --format csv", "", 0, "kernel,precision,",
                   "RegtToPolMQSIA32_2,Single,"},
             TCase{"validate --precision single --kernel RegtToPolMQSIA32_2 --settle-ms 0", "", 0,
                   "RegtToPolMQSIA32_2\tSingle\t", "\tPassed\n"},
             TCase{"report sort -", "RegtToPolMQSPas1\tDouble\t0\t50\t50\t100\r\n", 0,
                   "RegtToPolMQSPas1\tDouble\t0\t50\t50\t100\n", ""},
             TCase{"help", "", 0, "usage: rect2polar-cli VERB", "\n  check "},
         }) {
        const TVerbRun r = RunWords(Words(c.Words), c.Input);
        EXPECT_EQ(r.Exit, c.Exit) << c.Words << ": " << r.Out << r.Err;
        EXPECT_TRUE(StartsWith(r.Out, c.OutStarts)) << c.Words << ": " << r.Out;
        EXPECT_NE(r.Out.find(c.OutHas), std::string::npos) << c.Words << ": " << r.Out;
    }
}

// The order of a sorted report is the report's, not the file's: the same
// lines in either order give the same output.
TEST(CliVerbs, ReportSortGivesOneOrderForEitherOrderOfItsInput)
{
    const std::string a = "RegtToPolMQSPas1\tDouble\t0\t50\t50\t100\r\n";
    const std::string b = "RegtToPolMQSIA32_2\tSingle\t4\t30\t31\t61\r\n";
    const TVerbRun ab = RunWords({"report", "sort", "-"}, a + b), ba = RunWords({"report", "sort", "-"}, b + a);
    EXPECT_EQ(ab.Exit, 0) << ab.Err;
    EXPECT_EQ(ab.Out, ba.Out);
    EXPECT_EQ(std::count(ab.Out.begin(), ab.Out.end(), '\n'), 2) << ab.Out;
}

// A bad argument: exit 2, nothing on standard output, one line on standard
// error that names it.
TEST(CliVerbs, ABadArgumentIsOneLineOnStandardErrorAndNoOutput)
{
    struct TCase {
        const char* Words;
        const char* Err;
        int Exit = 2;
    };
    for (const TCase& c : {
             TCase{"frobnicate", "rect2polar-cli: unknown verb 'frobnicate' (kernels, convert, validate, benchmark, "
                                 "compare, report, accuracy, check or help)\n"},
             TCase{"convert --precision quad --kernel RegtToPolMQSPas1 3 4",
                   "rect2polar-cli: unknown precision 'quad' (extended, double or single)\n"},
             TCase{"convert --precision double --kernel RegtToPolMQSPas1 3",
                   "rect2polar-cli: missing value: X and Y are required\n"},
             TCase{"report sort - --output /nonexistent/r.txt",
                   "rect2polar-cli: cannot create '/nonexistent/r.txt': No such file or directory\n", 4},
             TCase{"compare - -", "rect2polar-cli: standard input can be read only once: '-' is given twice\n"},
             // A plan that is not one thing to do is refused before any library is loaded.
             TCase{"--kernels /nonexistent/k.so validate --precision double",
                   "rect2polar-cli: missing value: validate needs --kernel NAME with --precision, or --all\n"},
             TCase{"--kernels /nonexistent/k.so benchmark --bench-test --all",
                   "rect2polar-cli: --bench-test runs every list; it takes no --precision, --kernel or --all\n"},
             TCase{"compare --kernels /nonexistent/k.so --precision double --kernel RegtToPolMQSPas1",
                   "rect2polar-cli: missing value: the live comparison needs --kernel NAME (the base) and --versus "
                   "OTHER (the new one), or --kernel NAME with --base-kernels OLD.so --new-kernels NEW.so\n"},
             TCase{"kernels --format csv",
                   "rect2polar-cli: kernels has no csv form; its forms are text and json (csv and markdown are tables "
                   "of benchmark, compare, accuracy and check)\n"},
             TCase{"benchmark --precision double --all --format junit",
                   "rect2polar-cli: benchmark has no junit form; its forms are text, json, csv and markdown (junit is "
                   "the form of validate and check)\n"},
             TCase{"validate --precision double --all --format csv",
                   "rect2polar-cli: validate has no csv form; its forms are text, json and junit (csv and markdown are "
                   "tables of benchmark, compare, accuracy and check)\n"},
         }) {
        const TVerbRun r = RunWords(Words(c.Words));
        EXPECT_EQ(r.Exit, c.Exit) << c.Words;
        EXPECT_EQ(r.Out, "") << c.Words;
        EXPECT_EQ(r.Err, c.Err) << c.Words;
    }
}
// validate --full: the defined verdict, then the whole plane's properties;
// a built-in kernel's documented results are "known" and fail nothing; the
// report file keeps the defined line alone.
TEST(CliVerbs, ValidateFullAddsTheWholePlaneBesideTheDefinedVerdict)
{
    const std::string report = testing::TempDir() + "full-report.txt";
    const TVerbRun r = RunWords(Words("validate --precision single --kernel RegtToPolMQSPas1 --settle-ms 0 --full --report " + report));
    EXPECT_EQ(r.Exit, 0) << r.Out << r.Err;
    EXPECT_TRUE(StartsWith(r.Out, "RegtToPolMQSPas1\tSingle\t")) << r.Out;
    EXPECT_NE(r.Out.find("\tPassed\nRegtToPolMQSPas1 Single (built-in): the whole plane: held\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\n  held            every quadrant and both axes\n"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("\n  known           special values of atan2 and hypot: Radius expected 0x7F800000 (inf), "
                         "returned 0x7FC00000 (nan) on X = 0x7F800000 (inf), Y = 0x7FC00000 (nan) (the direct formula "
                         "gives NaN for hypot(infinity, NaN), which is +infinity)\n"),
              std::string::npos)
        << r.Out;
    std::ifstream saved(report, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 1) << file;
    EXPECT_NE(file.find("\tPassed\r\n"), std::string::npos) << file;

    const TVerbRun json = RunWords(Words("validate --precision single --kernel RegtToPolMQSPas1 --settle-ms 0 --full --json"));
    EXPECT_EQ(json.Exit, 0);
    EXPECT_NE(json.Out.find("\"status\":\"known\""), std::string::npos) << json.Out;
    EXPECT_NE(json.Out.find("\"held\":true"), std::string::npos) << json.Out;
    EXPECT_NE(json.Out.find("\"type\":\"thorough\"}"), std::string::npos) << json.Out;
    // Without --full, nothing of it.
    const TVerbRun plain = RunWords(Words("validate --precision single --kernel RegtToPolMQSPas1 --settle-ms 0"));
    EXPECT_EQ(plain.Out.find("whole plane"), std::string::npos) << plain.Out;
}
// accuracy's gates: exit 1 naming the kernel, the field, the error and the
// input when a field's largest error goes beyond its bound; each field's
// own bound instead of --max-ulp.
TEST(CliVerbs, AccuracyGatesExitOneBeyondTheirBound)
{
    struct TCase {
        const char* Bounds;
        const char* Kernel;
        int Exit;
        const char* Err;
    };
    for (const TCase& c : {
             // The direct formula's squares overflow the Extended range: its Radius is far off there.
             TCase{"--max-ulp-radius 1", "--precision extended --kernel RegtToPolMQSPas1", 1,
                   "rect2polar-cli: RegtToPolMQSPas1 Extended Radius: 7.52562e+22 ulps (whole steps to the correctly "
                   "rounded result) beyond the bound of 1, on X = 0x9FDFA1E6E37C6E6C4D8E, Y = 0x9FDD8C5EFFE38EBB0656\n"},
             TCase{"--max-ulp-radius 1e30 --max-ulp-angle 1", "--precision extended --kernel RegtToPolMQSPas1", 0, ""},
             // A Single kernel computing in the registers rounds once: correctly rounded.
             TCase{"--max-ulp 0", "--precision single --kernel RegtToPolMQSIA32_2", 0, ""},
         }) {
        const TVerbRun r = RunWords(Words(std::string("accuracy --points 300 ") + c.Kernel + " " + c.Bounds));
        EXPECT_EQ(r.Exit, c.Exit) << c.Bounds << "\n" << r.Err;
        EXPECT_EQ(r.Err, c.Err) << c.Bounds;
        EXPECT_NE(r.Out.find("\tRadius\t"), std::string::npos) << "the table is printed whatever the gate says";
    }
}
} // namespace
namespace {
// check's bound: the continuous error of the check's points, a property of
// its own; a correctly rounded kernel stays within 0.5 ulps and breaks 0.
TEST(CliVerbs, CheckMaxUlpIsAPropertyOfTheContinuousError)
{
    struct TCase {
        const char* Bounds;
        int Exit;
        const char* Line;
    };
    for (const TCase& c : {
             TCase{"--max-ulp 0.5", 0, "  held            error within the ulp bound\n"},
             TCase{"--max-ulp 0", 1,
                   "  broken          error within the ulp bound: Angle error 0.408905 ulps beyond the bound of 0 "
                   "(returned 0x3FEDAC670561BB4F (0.9272952180016122), exact 0.9272952180016122324285125) on X = 3, "
                   "Y = 4\n"},
             TCase{"--max-ulp 0 --max-ulp-angle 0.5", 1, "  broken          error within the ulp bound: Radius error "},
             TCase{"--max-ulp-angle 0.5", 0, "  held            error within the ulp bound\n"},
         }) {
        const TVerbRun r = RunWords(Words(std::string("check --precision double --kernel RegtToPolMQSPas1 ") + c.Bounds));
        EXPECT_EQ(r.Exit, c.Exit) << c.Bounds << "\n" << r.Out << r.Err;
        EXPECT_NE(r.Out.find(c.Line), std::string::npos) << c.Bounds << "\n" << r.Out;
    }
    const TVerbRun plain = RunWords(Words("check --precision double --kernel RegtToPolMQSPas1"));
    EXPECT_EQ(plain.Out.find("ulp bound"), std::string::npos) << plain.Out;
}
} // namespace
