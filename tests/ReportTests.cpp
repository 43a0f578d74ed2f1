// Report lines: field accessors, both orderings, both spread analyses,
// duplicate cleaning and the report file.
#include "report/DuplicateCleaning.h"
#include "report/ReportFields.h"
#include "report/ReportFile.h"
#include "report/ReportOrdering.h"
#include "report/SpreadAnalysis.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
// Joins the given fields into one report line; the tests split such lines again at TAB characters.
// Four fields make a validation line ending in a verdict, six make a benchmark line ending in the
// runtime.
std::string L(std::vector<std::string> f) { return JoinReportFields(f); }
// Builds a benchmark line whose two part times add up to the runtime, odd runtimes included: 243
// gives 121, 122 and 243. Keep that sum when changing the split, since loading a report refuses a
// line whose parts and total disagree, and the round trip test saves and loads such lines.
std::string Result(const std::string& name, const std::string& p, int runtime)
{
    return L({name, p, "0", std::to_string(runtime / 2), std::to_string(runtime - runtime / 2), std::to_string(runtime)});
}
// Takes the lines by value so that a braced list can be passed straight in and moved into the
// report object that the sorting, cleaning and spread functions work on.
TReportLines Report(std::vector<std::string> lines)
{
    TReportLines r;
    r.Assign(std::move(lines));
    return r;
}

TEST(Fields, Accessors)
{
    // Positions count from 1, so 0 is free to mean that the character does not occur.
    EXPECT_EQ(FirstCharPos('\t', "ab"), 0);
    EXPECT_EQ(FirstCharPos('\t', ""), 0);
    EXPECT_EQ(FirstCharPos('\t', "a\tb"), 2);
    // The second TAB of a, TAB, b, TAB, c is character 4. Here a missing occurrence gives -1, not
    // 0, and a TAB that is the last character of the text also counts as missing.
    EXPECT_EQ(NthCharPos("a\tb\tc", '\t', 2), 4);
    EXPECT_EQ(NthCharPos("a\tb", '\t', 2), -1);
    EXPECT_EQ(NthCharPos("ab\t", '\t', 1), -1);
    EXPECT_EQ(NthCharPos("", '\t', 1), -1);
    // A start before the text is moved to the first character without shortening the count, so -3
    // with count 2 still yields two characters. A negative count or a start past the end gives an
    // empty text, and a count that is too large stops at the end.
    EXPECT_EQ(Copy("abc", -3, 2), "ab");
    EXPECT_EQ(Copy("abc", 2, -1), "");
    EXPECT_EQ(Copy("abc", 2, 99), "bc");
    EXPECT_EQ(Copy("abc", 9, 1), "");
    // The three shapes a line can have: a passed validation with four fields, a measured result
    // with six, and a failure with six whose two closing fields are 9999.
    const std::string v = L({"RegtToPolMQSPas1", "Double", "0", "Passed"});
    const std::string r = L({"RectToPol_WEV_IA32", "Single", "4", "123", "120", "243"});
    const std::string f = L({"RegtToPolMQSIA32_1", "Extended", "0", "Failed", "9999", "9999"});
    EXPECT_EQ(NameField(v), "RegtToPolMQSPas1");
    EXPECT_EQ(PrecisionField(v), "Double");
    EXPECT_EQ(PrecisionField(r), "Single");
    EXPECT_EQ(PrecisionField(f), "Extended");
    EXPECT_EQ(LastField(v), "Passed");
    EXPECT_EQ(LastField(r), "243");
    EXPECT_EQ(LastField(f), "9999");
    // The value text is the last field cut to five characters, which is why 123456 loses its final
    // digit.
    EXPECT_EQ(ValueText(L({"K", "Double", "0", "1", "2", "123456"})), "12345");
    // A line without TABs: clamped, never failing.
    EXPECT_EQ(NameField("plain"), "");
    EXPECT_EQ(PrecisionField("plain"), "");
}

TEST(Fields, DecimalConversion)
{
    EXPECT_EQ(DecimalToDouble("99"), 99.0);
    EXPECT_EQ(DecimalToDouble(" 1.5e2 "), 150.0);
    EXPECT_EQ(DecimalToDouble("+7"), 7.0);
    // The whole text has to be a plain decimal number. Hexadecimal, infinity and not-a-number
    // spellings, which the C library's strtod would accept, are refused, and so are an exponent
    // without digits and a second sign or point.
    for (const char* bad : {"", "Passed", "Failed", "0x10", "inf", "nan", "1e", "1.2.3", "--1"})
        EXPECT_FALSE(DecimalToDouble(bad).has_value()) << bad;
}

TEST(Ordering, ByPrecisionIsStable)
{
    struct TCase { std::vector<std::string> In, Out; };
    const std::string s = Result("A", "Single", 1), e = Result("B", "Extended", 2), d1 = Result("C", "Double", 3),
                      d2 = Result("D", "Double", 4);
    // The order is Extended, Double, Single. In the last case s, d1, e, d2 becomes e, d1, d2, s:
    // the two Double lines keep their places relative to each other.
    for (const TCase& c : {TCase{{}, {}}, TCase{{s}, {s}}, TCase{{s, e}, {e, s}}, TCase{{e, s}, {e, s}},
                           TCase{{s, d1, e, d2}, {e, d1, d2, s}}}) {
        TReportLines r = Report(c.In);
        SortReportByPrecision(r);
        EXPECT_EQ(r.Lines(), c.Out);
    }
}

TEST(Ordering, ByRuntimeNumericWithinOnePrecision)
{
    struct TCase { std::vector<std::string> In, Out; };
    // The runtimes are picked so that comparing them as text would go wrong: 99 has to come before
    // 100, and 300 before 9999 before 10000.
    const std::string d300 = Result("A", "Double", 300), d200 = Result("B", "Double", 200),
                      d100 = Result("C", "Double", 100), d200b = Result("D", "Double", 200),
                      d99 = Result("E", "Double", 99), d500 = Result("F", "Double", 500),
                      e100 = Result("G", "Extended", 100),
                      fail = L({"H", "Double", "0", "Failed", "9999", "9999"}),
                      d10000 = Result("I", "Double", 10000);
    // Equal runtimes keep their order, as d200 and d200b show. The pair d500, e100 stays as it is
    // although 100 is smaller, because lines of different precision are not exchanged. A failure
    // line takes part with its 9999 as an ordinary number, so it lands before 10000.
    for (const TCase& c : {TCase{{}, {}}, TCase{{d300}, {d300}}, TCase{{d300, d200, d100}, {d100, d200, d300}},
                           TCase{{d200, d200b, d100}, {d100, d200, d200b}}, TCase{{Result("X", "Double", 100), d99}, {d99, Result("X", "Double", 100)}},
                           TCase{{d500, e100}, {d500, e100}}, TCase{{fail, d10000, d300}, {d300, fail, d10000}}}) {
        TReportLines r = Report(c.In);
        SortReportByRuntime(r);
        EXPECT_EQ(r.Lines(), c.Out);
    }
}

TEST(Ordering, VerdictsOrderAfterNumbersOfTheirPrecisionAndKeepTheirOrder)
{
    const std::string v1 = L({"A", "Double", "0", "Passed"}), v2 = L({"B", "Double", "0", "Failed"}),
                      r1 = Result("C", "Double", 80), r2 = Result("D", "Double", 70), s = L({"E", "Single", "0", "Passed"});
    // The lines already stand in precision order, so the first sort changes nothing here. The
    // second puts 70 before 80 and both before the verdicts, whose last field is no number; the
    // Single verdict stays behind the Double block.
    TReportLines r = Report({v1, r1, v2, r2, s});
    SortReportByPrecision(r);
    SortReportByRuntime(r);
    EXPECT_EQ(r.Lines(), (std::vector<std::string>{r2, r1, v1, v2, s}));
}

TEST(Spread, PercentColourAndText)
{
    // The spread is the difference of the two values as a percentage of their mean: 100 and 104
    // give 4 / 102, shown as 3.9, and 100 and 0 give 100 / 50, the 200 %. Two zeros give 0 instead
    // of a division by zero.
    struct TCase { double A, B; const char* Text; TColor Colour; };
    for (const TCase& c : {TCase{100, 104, "3.9", TColor::Yellow}, TCase{99, 101, "2.0", TColor::Green},
                           TCase{195, 205, "5.0", TColor::Yellow}, TCase{100, 102, "2.0", TColor::Green},
                           TCase{95, 105, "10.0", TColor::Red}, TCase{100, 100, "0.0", TColor::Green},
                           TCase{100, 0, "200.0", TColor::Red}, TCase{0, 0, "0.0", TColor::Green}}) {
        const double spread = SpreadPercent(c.A, c.B);
        EXPECT_EQ(PercentText(spread), c.Text) << c.A << " " << c.B;
        EXPECT_EQ(SpreadColor(spread), c.Colour) << c.A << " " << c.B;
    }
    // Compared exactly because these values sit on the colour limits: 2.0 still counts as green
    // and 5.0 still as yellow, so a rounding error upwards would change the colour.
    EXPECT_EQ(SpreadPercent(99, 101), 2.0);
    EXPECT_EQ(SpreadPercent(195, 205), 5.0);
}

// Owns the edit fields that the spread functions write to. The view refers to these members and
// its callback captures this object, so a TFields has to stay in place for as long as its view is
// used.
struct TFields {
    TEditState b1, b2, max, name, align, n1, n2;
    int repaints = 0;
    TSpreadFields View() { return {b1, b2, max, name, align, n1, n2, [this] { ++repaints; }}; }
};

TEST(Spread, MaxSpreadOverPairsOfOneKey)
{
    TFields f;
    auto view = f.View();
    // A marker text shows whether the call touches the field at all. All steps of this test share
    // one set of fields, so each also starts from what the step before left behind.
    f.b1.Text = "keep";
    ComputeMaxSpread(Report({Result("K", "Double", 100)}), view);
    EXPECT_EQ(f.b1.Text, "keep"); // one line: untouched

    // Two lines with different names form no pair. Unlike the single line above, this clears the
    // old contents and puts the neutral colour back.
    ComputeMaxSpread(Report({Result("K", "Double", 100), Result("J", "Double", 104)}), view);
    EXPECT_EQ(f.b1.Text, "");
    EXPECT_EQ(f.max.Text, "");
    EXPECT_EQ(f.max.Color, TColor::InfoBk);

    ComputeMaxSpread(Report({Result("RegtToPolMQSPas1", "Double", 100), Result("RegtToPolMQSPas1", "Double", 104)}), view);
    EXPECT_EQ(f.b1.Text, "100");
    EXPECT_EQ(f.b2.Text, "104");
    EXPECT_EQ(f.max.Text, "3.9");
    EXPECT_EQ(f.max.Color, TColor::Yellow);
    // The name field shows the pair's key, which is kernel name and precision joined without a
    // separator.
    EXPECT_EQ(f.name.Text, "RegtToPolMQSPas1Double");

    // Same kernel, other precision: no pair. A validation line pairs with a result at 200 %.
    ComputeMaxSpread(Report({Result("K", "Double", 100), Result("K", "Single", 300), L({"K", "Double", "0", "Passed"})}), view);
    // The verdict has no numeric value and ends up at the same 200 % as a value of 0 beside 100.
    // Its text still goes through the five character cut, hence the "Passe" below.
    EXPECT_EQ(f.max.Text, "200.0");
    EXPECT_EQ(f.max.Color, TColor::Red);
    EXPECT_EQ(f.b2.Text, "Passe");

    // Equal spreads: the last pair in pair order is shown; spread 0 is shown.
    ComputeMaxSpread(Report({Result("A", "Double", 100), Result("A", "Double", 110), Result("B", "Double", 200),
                             Result("B", "Double", 220)}), view);
    // Both pairs have the same spread, 10 / 105 and 20 / 210, so a later pair must replace an
    // earlier one on equality, not just when it is larger.
    EXPECT_EQ(f.name.Text, "BDouble");
    ComputeMaxSpread(Report({Result("A", "Double", 100), Result("A", "Double", 100)}), view);
    EXPECT_EQ(f.max.Text, "0.0");
    EXPECT_EQ(f.max.Color, TColor::Green);
    EXPECT_GT(f.repaints, 0);
}

TEST(Spread, AlignmentVariants)
{
    TFields f;
    auto view = f.View();
    // Variants are told apart by the last letter of the name, here a and b. They pair even though
    // one line is Double and the other Single; the spread is 10 / 105, or 9.5 %.
    ComputeAlignmentSpread(Report({Result("KernXa", "Double", 100), Result("KernXb", "Single", 110)}), view);
    EXPECT_EQ(f.align.Text, "9.5");
    EXPECT_EQ(f.n1.Text, "KernXa");
    EXPECT_EQ(f.n2.Text, "KernXb");
    EXPECT_EQ(f.b1.Text, "100");
    ComputeAlignmentSpread(Report({Result("KernXa", "Double", 100), Result("KernYb", "Double", 110)}), view);
    // X and Y differ in the letter before the last, and the lines still pair.
    EXPECT_EQ(f.n2.Text, "KernYb");
    f.b1.Text = "x";
    // The ending e does not pair with a. Finding no pair empties the fields, which the marker text
    // in b1 proves.
    ComputeAlignmentSpread(Report({Result("KernXa", "Double", 100), Result("KernXe", "Double", 110)}), view);
    EXPECT_EQ(f.align.Text, "");
    EXPECT_EQ(f.b1.Text, "");
    // Only zero spreads: nothing shown; equal maxima: the first one.
    ComputeAlignmentSpread(Report({Result("Ka", "Double", 100), Result("Kb", "Double", 100)}), view);
    // This differs from ComputeMaxSpread, which shows a spread of 0.0 for two equal lines.
    EXPECT_EQ(f.align.Text, "");
    ComputeAlignmentSpread(Report({Result("Pa", "Double", 100), Result("Pb", "Double", 110), Result("Qa", "Double", 200),
                                   Result("Qb", "Double", 220)}), view);
    EXPECT_EQ(f.n1.Text, "Pa");
}

TEST(Cleaning, KeepsTheTopmostLineOfEachKey)
{
    const std::string a100 = Result("RegtToPolMQSPas1", "Double", 100), b110 = Result("RectToPol_WEV_PAS", "Double", 110),
                      a120 = Result("RegtToPolMQSPas1", "Double", 120), as = Result("RegtToPolMQSPas1", "Single", 90),
                      v = L({"RegtToPolMQSPas1", "Double", "0", "Passed"}),
                      fail = L({"RegtToPolMQSPas1", "Double", "0", "Failed", "9999", "9999"});
    struct TCase { std::vector<std::string> In, Out; };
    // The key is name and precision, so the Single line survives beside the Double one, while
    // verdicts, failures and results of one key compete with each other. Position decides, not
    // speed or kind: a verdict on top removes the result under it. Duplicates need not be
    // adjacent, and the lines come out in precision order, as the second case shows.
    for (const TCase& c : {TCase{{a100, b110, a120}, {a100, b110}}, TCase{{as, a100}, {a100, as}},
                           TCase{{v, a100}, {v}}, TCase{{a100, fail}, {a100}}, TCase{{a100, a100, a100, b110}, {a100, b110}},
                           TCase{{}, {}}, TCase{{a120}, {a120}}}) {
        TReportLines r = Report(c.In);
        RemoveDuplicateResults(r);
        EXPECT_EQ(r.Lines(), c.Out);
    }
}

class ReportFileTest : public ::testing::Test {
protected:
    // The process number in the name keeps test processes that run at the same time out of each
    // other's folder.
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("r2p-report-" + std::to_string(getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override
    {
        // One test takes away write permission on the folder; without giving it back, an ordinary
        // user could not delete the files in it.
        chmod(dir.c_str(), 0755);
        std::filesystem::remove_all(dir);
    }
    // Reads in binary mode so that line ends are compared exactly as stored.
    static std::string Bytes(const std::filesystem::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(ReportFileTest, RoundTripWithCrLf)
{
    const std::vector<std::string> lines = {L({"RegtToPolMQSPas1", "Double", "0", "Passed"}), Result("K", "Single", 243),
                                            L({"K", "Extended", "0", "Failed", "9999", "9999"})};
    const auto path = dir / "ComplexRectToPolBenchReport.Txt";
    SaveReportFile(path, lines);
    // The last line gets its CR LF too, and loading strips the line ends again. An empty report is
    // a file of zero bytes that loads as no lines.
    EXPECT_EQ(Bytes(path), lines[0] + "\r\n" + lines[1] + "\r\n" + lines[2] + "\r\n");
    EXPECT_EQ(LoadReportFile(path), lines);
    SaveReportFile(path, {});
    EXPECT_EQ(Bytes(path), "");
    EXPECT_TRUE(LoadReportFile(path).empty());
}

TEST_F(ReportFileTest, FailedWriteLeavesTheOldFile)
{
    const auto path = dir / "report.txt";
    SaveReportFile(path, {Result("K", "Single", 243)});
    // This locks the folder, not the file. The old report itself stays writable, so the save is
    // expected to fail because it needs to create a new file beside it.
    chmod(dir.c_str(), 0555);
    // Root writes into read-only folders: the save runs as an ordinary user
    // in a child process when this test runs as root.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit code: 0 for the expected error, 1 if the save went
    // through, 2 for another message, 3 if it could not give up root. It leaves with _exit so that
    // it does not run the test program's own exit handling a second time.
    if (child == 0) {
        if (geteuid() == 0 && setuid(65534) != 0)
            _exit(3);
        try {
            SaveReportFile(path, {Result("K", "Single", 1)});
        } catch (const EReportFileError& e) {
            _exit(std::string(e.what()).find("Permission denied") != std::string::npos ? 0 : 2);
        }
        _exit(1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The exit code has a meaning only if the child ended normally and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(LoadReportFile(path), std::vector<std::string>{Result("K", "Single", 243)});
    // One entry in the folder means that the old report is there and no temporary file remains.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
}

TEST_F(ReportFileTest, FailedWriteOnAFullDiskLeavesTheOldFile)
{
    const auto path = dir / "report.txt";
    SaveReportFile(path, {Result("K", "Single", 243)});
    // A file size limit makes writes fail as a full disk does.
    rlimit saved;
    getrlimit(RLIMIT_FSIZE, &saved);
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error that the save can turn into its exception.
    signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved;
    // Lowering just the soft limit allows it to be raised again without privileges. One of these
    // lines is 18 bytes with its line end, so 16 bytes are too few even for the first.
    tiny.rlim_cur = 16;
    setrlimit(RLIMIT_FSIZE, &tiny);
    std::vector<std::string> many(100, Result("K", "Single", 1));
    EXPECT_THROW(SaveReportFile(path, many), EReportFileError);
    // The limit and the signal setting apply to the whole process and would disturb later tests.
    // The check above is an EXPECT, which carries on after a failure, so this restore is still
    // reached.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_EQ(LoadReportFile(path), std::vector<std::string>{Result("K", "Single", 243)});
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1)
        << "the temporary file was left behind";
    // A device is written in place, never replaced.
    EXPECT_THROW(SaveReportFile("/dev/full", {Result("K", "Single", 1)}), EReportFileError);
    // Replacing the path by a renamed temporary file would leave a regular file here; it must
    // still be a character device.
    struct stat info;
    ASSERT_EQ(stat("/dev/full", &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
}

TEST_F(ReportFileTest, MissingFolderAndSymbolicLinks)
{
    const auto target = dir / "target.txt", link = dir / "link.txt";
    SaveReportFile(target, {});
    std::filesystem::create_symlink(target, link);
    SaveReportFile(link, {Result("K", "Single", 2)});
    // The save follows the link and changes its target. Renaming a new file over the link would
    // turn it into a regular file and leave the target empty.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(LoadReportFile(target), std::vector<std::string>{Result("K", "Single", 2)});
    // The save does not create missing folders; it fails, and the message names the full path.
    const auto path = dir / "missing-folder" / "report.txt";
    try {
        SaveReportFile(path, {Result("K", "Single", 1)});
        FAIL();
    } catch (const EReportFileError& e) {
        EXPECT_NE(std::string(e.what()).find(path.string()), std::string::npos);
    }
}

TEST_F(ReportFileTest, RefusesWhatIsNotAReport)
{
    struct TCase { const char* Content; const char* Says; };
    // Each case breaks one rule, and the message has to name the line or the field: parts 1 and 2
    // do not add up to 4, and Z is no digit. The ELF literal is written in two pieces because the
    // E would otherwise be read as another hexadecimal digit of the escape.
    for (const TCase& c : {TCase{"K\tDouble\t0\tPassed\r\nhello world\r\n", "line 2"},
                           TCase{"K\tQuad\t0\tPassed\r\n", "precision"},
                           TCase{"K\tDouble\t0\t1\t2\t4\r\n", "sum"},
                           TCase{"K\tDouble\tZ\tPassed\r\n", "alignment digit"},
                           TCase{"\x7f" "ELF\x01\x02", "line 1"}}) {
        const auto path = dir / "bad.txt";
        // The stream is a temporary that closes at the end of this statement, so the content is in
        // the file before it is loaded. Opening it also empties what the previous case wrote.
        std::ofstream(path, std::ios::binary) << c.Content;
        try {
            LoadReportFile(path);
            FAIL() << c.Content;
        } catch (const EReportFileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.Says), std::string::npos) << e.what();
        }
    }
    // A missing file is an error too, not an empty report.
    EXPECT_THROW(LoadReportFile(dir / "nothing-here.txt"), EReportFileError);
}
} // namespace
