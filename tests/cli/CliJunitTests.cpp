// --format junit: the XML that CI systems read, parsed here by a real XML
// parser (python3's xml.etree, run on the output): a test suite per kernel,
// a test case per property, a broken property a failure with its detail, a
// crash an error, and text of any bytes (a library's path) escaped so that
// the document stays well-formed.
#include "CliSupport.h"
#include "cli/Writers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// One test case as the parser read it.
struct TParsedCase {
    std::string Outcome; // "passed", "failure", "error", "skipped"
    std::string Type, Message, Output;
};

// What the parser read: the root's counts, each suite's counts and source,
// and each case by "SUITE / CASE". The parser prints one line per item,
// fields separated by US (0x1F), with line breaks in them as \n.
struct TParsedJunit {
    std::map<std::string, std::string> Root;
    std::map<std::string, std::map<std::string, std::string>> Suites;
    std::map<std::string, TParsedCase> Cases;
    std::vector<std::string> SuiteOrder;
    std::string Error; // the parser's complaint, empty when the document parsed
};

const char* const ParserScript = R"(
import sys, xml.etree.ElementTree as ET
def f(t): return (t or '').replace('\n', '\\n')
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == 'testsuites', root.tag
print('\x1f'.join(['root'] + [root.get(k) for k in ('name', 'tests', 'failures', 'errors', 'skipped')]))
for s in root.findall('testsuite'):
    source = [p.get('value') for p in s.iter('property') if p.get('name') == 'source']
    cases = s.findall('testcase')
    counted = {k: sum(1 for c in cases if c.find(k) is not None) for k in ('failure', 'error', 'skipped')}
    assert int(s.get('tests')) == len(cases), s.get('name')
    for k, tag in (('failures', 'failure'), ('errors', 'error'), ('skipped', 'skipped')):
        assert int(s.get(k)) == counted[tag], (s.get('name'), k)
    print('\x1f'.join(['suite', s.get('name'), s.get('tests'), s.get('failures'), s.get('errors'), f(source[0])]))
    for c in cases:
        assert c.get('classname') == s.get('name')
        outcome, t, m = 'passed', '', ''
        for tag in ('failure', 'error', 'skipped'):
            e = c.find(tag)
            if e is not None:
                outcome, t, m = tag, e.get('type') or '', e.get('message')
                assert tag == 'skipped' or e.text == m, (e.text, m)
        out = c.find('system-out')
        print('\x1f'.join(['case', s.get('name'), c.get('name'), outcome, t, f(m), f(out.text if out is not None else '')]))
)";

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> fields(1);
    for (char c : line)
        if (c == '\x1f')
            fields.emplace_back();
        else
            fields.back() += c;
    return fields;
}

TParsedJunit ParseJunit(const std::string& xml)
{
    // Files of this test's own: ctest runs the tests of this file at once.
    const std::string stem = testing::TempDir() + testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string document = stem + ".xml", script = stem + ".py";
    std::ofstream(document, std::ios::binary) << xml;
    std::ofstream(script) << ParserScript;
    FILE* pipe = popen(("python3 " + script + " " + document + " 2>&1").c_str(), "r");
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    TParsedJunit parsed;
    if (pclose(pipe) != 0) {
        parsed.Error = out;
        return parsed;
    }
    for (const std::string& line : LinesOf(out)) {
        const std::vector<std::string> f = Split(line);
        if (f[0] == "root" && f.size() == 6)
            parsed.Root = {{"name", f[1]}, {"tests", f[2]}, {"failures", f[3]}, {"errors", f[4]}, {"skipped", f[5]}};
        else if (f[0] == "suite" && f.size() == 6) {
            parsed.Suites[f[1]] = {{"tests", f[2]}, {"failures", f[3]}, {"errors", f[4]}, {"source", f[5]}};
            parsed.SuiteOrder.push_back(f[1]);
        } else if (f[0] == "case" && f.size() == 7)
            parsed.Cases[f[1] + " / " + f[2]] = {f[3], f[4], f[5], f[6]};
        else
            parsed.Error += "unexpected line: " + line + "\n";
    }
    return parsed;
}

// A copy of a test library under a folder whose name has XML's special
// characters, a control character, a byte that is not UTF-8 and a UTF-8 one.
std::string HostileCopy(const char* library)
{
    const fs::path dir = fs::path(testing::TempDir()) / "j<&\"'\x1b\xff\xc3\xab";
    fs::create_directories(dir);
    const fs::path copy = dir / fs::path(library).filename();
    fs::copy_file(library, copy, fs::copy_options::overwrite_existing);
    return copy.string();
}

// Any bytes in a record's text: XML's special characters are escaped,
// line breaks and tabs kept, well-formed UTF-8 kept as it is, and what XML
// 1.0 cannot hold (control characters, stray and overlong bytes, a
// surrogate, U+FFFE) written as \xHH.
TEST(CliJunit, TextOfAnyBytesKeepsTheDocumentWellFormed)
{
    using namespace r2p;
    const std::string anyBytes = "K<&>\"'\x01\x7f\xc0\xaf\xed\xa0\x80\xef\xbf\xbe\xff \xc3\xab\xe2\x82\xac\xf0\x9f\x98\x80";
    const std::string shown = "K<&>\"'\\x01\x7f\\xC0\\xAF\\xED\\xA0\\x80\\xEF\\xBF\\xBE\\xFF \xc3\xab\xe2\x82\xac\xf0\x9f\x98\x80";
    TCheckRecord record;
    record.Result.Kernel = anyBytes;
    record.Result.Precision = TPrecision::Single;
    record.Result.Properties = {{"held one", TProbeStatus::Held, ""},
                                {"broken one", TProbeStatus::Broken, "line one\nline two\ttab " + anyBytes},
                                {"crashed one", TProbeStatus::Crashed, "crashed (SIGSEGV)"}};
    record.Source = "/lib/" + anyBytes + ".so";
    std::ostringstream out;
    const std::unique_ptr<TWriter> writer = MakeJunitWriter(out, "rect2polar-cli check");
    writer->Write(record);
    writer->End();
    const TParsedJunit j = ParseJunit(out.str());
    ASSERT_EQ(j.Error, "") << out.str();
    const std::string suite = shown + " Single";
    ASSERT_EQ(j.SuiteOrder, std::vector<std::string>{suite}) << out.str();
    EXPECT_EQ(j.Suites.at(suite).at("source"), "/lib/" + shown + ".so");
    EXPECT_EQ(j.Root.at("tests"), "3");
    EXPECT_EQ(j.Root.at("failures"), "1");
    EXPECT_EQ(j.Root.at("errors"), "1");
    EXPECT_EQ(j.Cases.at(suite + " / held one").Outcome, "passed");
    const TParsedCase& broken = j.Cases.at(suite + " / broken one");
    EXPECT_EQ(broken.Outcome, "failure");
    EXPECT_EQ(broken.Message, "line one\\nline two\ttab " + shown);
    EXPECT_EQ(j.Cases.at(suite + " / crashed one").Outcome, "error");
    EXPECT_EQ(j.Cases.at(suite + " / crashed one").Type, "crashed");
}

TEST(CliJunit, CheckWritesACasePerPropertyAndKernelAFailureWithItsDetailACrashAsAnError)
{
    const std::string crash = HostileCopy(R2P_TEST_BREAK_CRASH);
    const TCliRun run = RunCli("--kernels " + ShellQuoted(R2P_TEST_BREAK_STACK) + " --kernels " + ShellQuoted(crash) +
                                   " --kernels " + ShellQuoted(R2P_TEST_NAME_PUNCTUATION) +
                                   " check --precision double --kernel Test_break_stack --format junit",
                               "", false);
    EXPECT_EQ(run.Exit, 1);
    TParsedJunit j = ParseJunit(run.Out);
    ASSERT_EQ(j.Error, "") << run.Out;
    EXPECT_EQ(j.Root.at("name"), "rect2polar-cli check");
    EXPECT_EQ(j.Root.at("tests"), "7");
    ASSERT_EQ(j.Suites.count("Test_break_stack Double"), 1u) << run.Out;
    const TParsedCase& stack = j.Cases.at("Test_break_stack Double / stack empty on return");
    EXPECT_EQ(stack.Outcome, "failure");
    EXPECT_EQ(stack.Type, "broken");
    EXPECT_EQ(stack.Message, "1 of 8 x87 registers left in use under control word 0x1032 on X = 3, Y = 4");

    // Every kernel of the list: the crash's probes are errors, and the
    // path's bytes come through: UTF-8 as it is, the rest as \xHH.
    const TCliRun all = RunCli("--kernels " + ShellQuoted(R2P_TEST_BREAK_STACK) + " --kernels " + ShellQuoted(crash) +
                                   " --kernels " + ShellQuoted(R2P_TEST_NAME_PUNCTUATION) +
                                   " check --precision double --all --format junit",
                               "", false);
    EXPECT_EQ(all.Exit, 1);
    j = ParseJunit(all.Out);
    ASSERT_EQ(j.Error, "") << all.Out;
    ASSERT_GE(j.SuiteOrder.size(), 4u);
    EXPECT_EQ(j.SuiteOrder.front(), "RegtToPolMQSPas1 Double");
    EXPECT_EQ(j.SuiteOrder.back(), "Test\"quoted\",a|b Double");
    EXPECT_EQ(j.Root.at("tests"), std::to_string(7 * j.SuiteOrder.size()));
    EXPECT_EQ(j.Suites.at("RegtToPolMQSPas1 Double").at("source"), "built-in");
    const std::map<std::string, std::string>& crashed = j.Suites.at("Test_break_crash Double");
    EXPECT_EQ(crashed.at("source"), fs::path(crash).parent_path().parent_path().string() +
                                        "/j<&\"'\\x1B\\xFF\xc3\xab/libr2p_test_break_crash.so");
    EXPECT_NE(crashed.at("errors"), "0");
    const TParsedCase& returns = j.Cases.at("Test_break_crash Double / returns under every control word");
    EXPECT_EQ(returns.Outcome, "error");
    EXPECT_EQ(returns.Type, "crashed");
    EXPECT_EQ(returns.Message.rfind("crashed (SIGSEGV) on control word 0x1032, X = 3, Y = 4 at ", 0), 0u)
        << returns.Message;
    EXPECT_EQ(j.Cases.at("Test\"quoted\",a|b Double / any record address").Outcome, "passed");
    EXPECT_EQ(j.Root.at("failures"), j.Suites.at("Test_break_stack Double").at("failures"));
}

TEST(CliJunit, ValidateFullWritesTheDefinedVerdictAndEachPropertyAFaultAsErrors)
{
    const TCliRun sound = RunCli("--kernels " + ShellQuoted(R2P_TEST_SOUND) +
                                     " validate --precision double --kernel Test_sound --full --settle-ms 0 --format junit",
                                 "", false);
    EXPECT_EQ(sound.Exit, 1);
    TParsedJunit j = ParseJunit(sound.Out);
    ASSERT_EQ(j.Error, "") << sound.Out;
    EXPECT_EQ(j.Root.at("name"), "rect2polar-cli validate");
    EXPECT_EQ(j.Root.at("tests"), "8");
    EXPECT_EQ(j.Root.at("failures"), "1");
    EXPECT_EQ(j.Cases.at("Test_sound Double / defined battery").Outcome, "passed");
    const TParsedCase& special = j.Cases.at("Test_sound Double / special values of atan2 and hypot");
    EXPECT_EQ(special.Outcome, "failure");
    EXPECT_EQ(special.Message, "Radius expected 0x7FF0000000000000 (inf), returned 0x7FF8000000000000 (nan) on X = "
                               "0x7FF0000000000000 (inf), Y = 0x7FF8000000000000 (nan)");

    const TCliRun crash = RunCli("--kernels " + ShellQuoted(R2P_TEST_BREAK_CRASH) +
                                     " validate --precision double --kernel Test_break_crash --full --settle-ms 0 "
                                     "--format junit",
                                 "", false);
    EXPECT_EQ(crash.Exit, 1);
    j = ParseJunit(crash.Out);
    ASSERT_EQ(j.Error, "") << crash.Out;
    EXPECT_EQ(j.Root.at("tests"), "8");
    EXPECT_EQ(j.Root.at("errors"), "7");
    const TParsedCase& quadrants = j.Cases.at("Test_break_crash Double / every quadrant and both axes");
    EXPECT_EQ(quadrants.Outcome, "error");
    EXPECT_NE(quadrants.Message.find("crashed (SIGSEGV) on X = 3"), std::string::npos) << quadrants.Message;
}

// A built-in kernel's documented results pass, with their reason; under a
// rounding other than to nearest the symmetries are skipped.
TEST(CliJunit, ABuiltInKernelsKnownResultsPassWithTheirReason)
{
    const TCliRun run =
        RunCli("validate --precision single --kernel RegtToPolMQSPas1 --full --settle-ms 0 --rounding up --format junit",
               "", false);
    const TParsedJunit j = ParseJunit(run.Out);
    ASSERT_EQ(j.Error, "") << run.Out;
    EXPECT_EQ(run.Exit, 0) << run.Out;
    const TParsedCase& special = j.Cases.at("RegtToPolMQSPas1 Single / special values of atan2 and hypot");
    EXPECT_EQ(special.Outcome, "passed");
    EXPECT_EQ(special.Output.rfind("known: the direct formula gives NaN for hypot(infinity, NaN)", 0), 0u)
        << special.Output;
    const TParsedCase& symmetries = j.Cases.at("RegtToPolMQSPas1 Single / symmetries under round to nearest");
    EXPECT_EQ(symmetries.Outcome, "skipped");
    EXPECT_EQ(symmetries.Message, "not judged: the rounding in force is not round to nearest");
    EXPECT_EQ(j.Root.at("skipped"), "1");
}
} // namespace
