// rect2polar-cli's command line: help, version, refused arguments and the
// messages that name them, run as a separate process.
#include "CliSupport.h"
#include "kernels/NumberText.h"
#include "kernels/QuoteForMessage.h"
#include "platform/FloatEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cctype>
#include <sstream>
#include <vector>
#include <string>
#include <unistd.h>

using namespace r2p;

namespace {
int LineCount(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

TEST(QuoteForMessage, EscapesWhatIsNotPrintableAndCutsLongText)
{
    struct TCase { std::string Text; std::size_t Max; const char* Quoted; };
    for (const TCase& c : {TCase{"zz", 40, "'zz'"},
                           TCase{"\x1B]0;owned\x07", 40, "'\\x1B]0;owned\\x07'"},
                           TCase{"a\tb\nc\rd", 40, "'a\\tb\\nc\\rd'"},
                           TCase{"it's a \\", 40, "'it\\'s a \\\\'"},
                           TCase{"\x7F\xC3\xA9", 40, "'\\x7F\\xC3\\xA9'"},
                           TCase{std::string(50, 'x'), 40, "'xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'..."},
                           TCase{"abcdef", 3, "'abc'..."},
                           TCase{"abc", 3, "'abc'"}})
        EXPECT_EQ(QuoteForMessage(c.Text, c.Max), c.Quoted) << c.Text;
    EXPECT_EQ(EscapeForMessage("no such file: /tmp/\x1B[2J\n'x'"), "no such file: /tmp/\\x1B[2J\\n'x'");
}

// The figures of every writer are rounded to nearest under each of the four
// roundings the user may choose (glibc's printf would follow the x87 rounding
// control: 1.045514 as "%.4f" under rounding up is 1.0456).
TEST(NumberText, FiguresAreRoundedToNearestUnderEveryRounding)
{
    for (unsigned rounding : RoundingControlOfItem) {
        SetX87Rounding(rounding);
        const std::string fixed = FixedText(1.045514, 4), negative = FixedText(-1.045514, 4);
        const std::string six = SignificantText(2.0 / 3.0, 6), seventeen = SignificantText(0.1, 17);
        const std::string whole = SignificantText(72.0, 6), big = SignificantText(7.5271939192771825e+22, 17);
        SetX87Rounding(RcNearest);
        EXPECT_EQ(fixed, "1.0455") << "rounding " << rounding;
        EXPECT_EQ(negative, "-1.0455") << "rounding " << rounding;
        EXPECT_EQ(six, "0.666667") << "rounding " << rounding;
        EXPECT_EQ(seventeen, "0.10000000000000001") << "rounding " << rounding;
        EXPECT_EQ(whole, "72") << "rounding " << rounding;
        EXPECT_EQ(big, "7.5271939192771825e+22") << "rounding " << rounding;
    }
    EXPECT_EQ(ReadX87ControlWord(), X87StartControlWord) << "the control word is given back";
}

TEST(CliHelp, EveryVerbHasHelpAndHelpVerbIsTheSame)
{
    for (const char* verb : {"kernels", "convert", "validate", "benchmark", "report", "accuracy", "check"}) {
        const TCliRun dashed = RunCli(std::string(verb) + " --help");
        EXPECT_EQ(dashed.Exit, 0) << verb;
        EXPECT_NE(dashed.Out.find(std::string("Usage: rect2polar-cli ") + verb), std::string::npos) << dashed.Out;
        EXPECT_NE(dashed.Out.find("4 a report that could not be written"), std::string::npos) << dashed.Out;
        const TCliRun word = RunCli(std::string("help ") + verb);
        EXPECT_EQ(word.Exit, 0) << verb;
        EXPECT_EQ(word.Out, dashed.Out);
    }
    const TCliRun top = RunCli("--help");
    EXPECT_EQ(top.Exit, 0);
    EXPECT_NE(top.Out.find("exit status: 0 success, 1 a Failed verdict"), std::string::npos) << top.Out;
    EXPECT_EQ(RunCli("help").Out, top.Out);
    const TCliRun none = RunCli("");
    EXPECT_EQ(none.Exit, 2);
    EXPECT_EQ(none.Out, top.Out);
}

TEST(CliHelp, VersionPrintsTheProgramsVersion)
{
    const TCliRun r = RunCli("--version");
    EXPECT_EQ(r.Exit, 0);
    const std::string prefix = "rect2polar-cli ";
    ASSERT_EQ(r.Out.rfind(prefix, 0), 0u) << r.Out;
    const std::string version = r.Out.substr(prefix.size());
    EXPECT_TRUE(version.size() >= 4 && std::isdigit(static_cast<unsigned char>(version[0])) &&
                version.find('.') != std::string::npos && version.back() == '\n' &&
                version.find_first_not_of("0123456789.\n") == std::string::npos)
        << r.Out;
}

// Every refusal: exit 2, one line on standard error that says what was wrong.
TEST(CliArguments, BadArgumentsAreRefusedByName)
{
    struct TCase { const char* Args; const char* Says; };
    const std::string convert = "convert --precision double --kernel RegtToPolMQSPas1 ";
    for (const TCase& c : {
             TCase{"kernels extra", "not expected: 'extra'"},
             TCase{"kernels -json", "not expected: '-json'"},
             TCase{"validate --precision single --kernel RegtToPolMQSIA32_2 --settle-ms 0 extra", "not expected: 'extra'"},
             TCase{"benchmark --precision single --kernel RegtToPolMQSIA32_2 stray", "not expected: 'stray'"},
             TCase{"accuracy --all stray", "not expected: 'stray'"},
             TCase{"report sort file.txt extra", "not expected: 'extra'"},
             TCase{"report srot file.txt", "unknown action 'srot' (sort, spread or clean)"},
             TCase{"kernels --frobnicate", "--frobnicate"},
             TCase{"frobnicate", "unknown verb 'frobnicate'"},
             TCase{"convert --precision double --kernel RegtToPolMQSPas1 --frob 3 4", "unknown option '--frob'"},
             TCase{"convert --precision double --kernel RegtToPolMQSPas1 3 4 5", "too many values"},
             TCase{"convert --precision double --kernel RegtToPolMQSPas1 -json 3 4", "unknown option '-json'"},
             TCase{"convert --precision double --kernel", "--kernel"},
             TCase{"convert --precision double --kernel RegtToPolMQSIA32_2 3 4",
                   "unknown kernel 'RegtToPolMQSIA32_2' for Double (it is a Single kernel); Double kernels: "
                   "RegtToPolMQSPas1, RegtToPolMQSIA32_1, RectToPol_WEV_PAS, RectToPol_WEV_IA32, RectToPol_WEV_IA32_2"},
             TCase{"validate --precision extended --kernel RegtToPolMQSIA32_2", "(it is a Single kernel)"},
             TCase{"accuracy --precision double --kernel Nope", "unknown kernel 'Nope'; Double kernels: RegtToPolMQSPas1"},
             TCase{"kernels \"$(printf 'a\\033]0;owned\\007')\"", "not expected: 'a\\x1B]0;owned\\x07'"},
             TCase{"convert --precision double --kernel RegtToPolMQSPas1 --bits 3 4",
                   "bad number for X: '3' (--bits takes the raw bits: 0x and up to 16 hexadecimal digits)"},
             TCase{"convert --precision single --kernel RegtToPolMQSPas1 --bits 0x0 4", "up to 8 hexadecimal digits"},
             TCase{"convert --precision double --kernel RegtToPolMQSPas1 1 \"$(printf '\\033]0;owned\\007')\"",
                   "bad number for Y: '\\x1B]0;owned\\x07'"},
             TCase{"convert --precision double --kernel RegtToPolMQSPas1 1 "
                   "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij",
                   "bad number for Y: 'abcdefghijabcdefghijabcdefghijabcdefghij'...\n"},
             TCase{"compare base.json new.json --confidence 2",
                   "bad value '2' for --confidence (a number greater than 0 and less than 1, such as 0.95)"},
             TCase{"compare base.json new.json --fail-above -1",
                   "bad value '-1' for --fail-above (a percentage of 0 or more)"},
             TCase{"report sort /nonexistent/r.txt", "cannot open '/nonexistent/r.txt': No such file or directory"},
             TCase{"compare - -", "standard input can be read only once"},
             TCase{"accuracy --all --points many", "bad value 'many' for --points (a whole number from 0 to 1000000000)"},
             TCase{"check --all --time-limit-ms 0", "bad value '0' for --time-limit-ms (a whole number from 1 to 1000000000)"},
             TCase{"convert --precision Quad --kernel RegtToPolMQSPas1 3 4", "unknown precision 'Quad'"},
         }) {
        const TCliRun r = RunCli(c.Args);
        EXPECT_EQ(r.Exit, 2) << c.Args << ": " << r.Out;
        EXPECT_EQ(r.Out.rfind("rect2polar-cli: ", 0), 0u) << r.Out;
        EXPECT_NE(r.Out.find(c.Says), std::string::npos) << c.Args << ": " << r.Out;
        EXPECT_EQ(LineCount(r.Out), 1) << r.Out;
        EXPECT_EQ(r.Out.find('\x1B'), std::string::npos) << "a raw escape reached the terminal";
        // One style: "rect2polar-cli: unknown kernel 'x'", "cannot open 'x': ...".
        EXPECT_FALSE(r.Out.size() > 16 && std::isupper(static_cast<unsigned char>(r.Out[16]))) << r.Out;
        EXPECT_EQ(r.Out.find('"'), std::string::npos) << "names are quoted with ': " << r.Out;
    }
}

// The choices are taken in any case, "Double" as the output prints it.
TEST(CliArguments, ChoicesAreTakenInAnyCase)
{
    const TCliRun mixed = RunCli("convert --precision Double --kernel RegtToPolMQSPas1 --precision-control Single "
                                 "--rounding DOWN --json 1 1");
    const TCliRun lower = RunCli("convert --precision double --kernel RegtToPolMQSPas1 --precision-control single "
                                 "--rounding down --json 1 1");
    EXPECT_EQ(mixed.Exit, 0) << mixed.Out;
    EXPECT_EQ(mixed.Out, lower.Out);
    const auto converted = ObjectsOf(mixed.Out);
    ASSERT_EQ(converted.size(), 1u) << mixed.Out;
    EXPECT_EQ(converted[0].value("precision", ""), "Double") << mixed.Out;
    const TCliRun action = RunCli("report Sort /nonexistent/r.txt");
    EXPECT_EQ(action.Out, "rect2polar-cli: cannot open '/nonexistent/r.txt': No such file or directory\n");
    const TCliRun check = RunCli("check --precision SINGLE --kernel RegtToPolMQSIA32_2 --json");
    EXPECT_EQ(check.Exit, 0) << check.Out;
    const auto checked = ObjectsOf(check.Out);
    ASSERT_EQ(checked.size(), 1u) << check.Out;
    EXPECT_EQ(checked[0].value("held", false), true) << check.Out;
}

// The completion script comes from the verb table; completing runs it as
// bash would, with the program itself listing the kernels of a precision.
TEST(CliCompletion, CompletesVerbsOptionsChoicesAndKernelsOfThePrecision)
{
    const std::string script = (std::filesystem::temp_directory_path() /
                                ("r2p-completion-" + std::to_string(getpid()) + ".bash")).string();
    ASSERT_EQ(RunCli("--bash-completion > " + script).Exit, 0);
    auto complete = [&](const std::string& words) {
        const std::string command = "bash -c '. " + script + "; COMP_WORDS=(" + R2P_CLI + " " + words +
                                    "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _rect2polar_cli; "
                                    "printf \"%s\\n\" \"${COMPREPLY[@]}\"'";
        FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char buffer[4096];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
        return out;
    };
    struct TCase { const char* Words; std::vector<const char*> Has, HasNot; };
    for (const TCase& c : {
             TCase{"\"\"", {"kernels\n", "benchmark\n", "compare\n", "--version\n"}, {"--json\n"}},
             TCase{"benchmark --rep", {"--repetitions\n"}, {"--json\n"}},
             TCase{"validate --", {"--progress\n", "--settle-ms\n", "--report\n"}, {"--repetitions\n"}},
             TCase{"convert --precision \"\"", {"extended\n", "double\n", "single\n"}, {}},
             TCase{"convert --rounding t", {"truncate\n"}, {"up\n"}},
             TCase{"convert --precision single --kernel Regt",
                   {"RegtToPolMQSPas1\n", "RegtToPolMQSIA32_1\n", "RegtToPolMQSIA32_2\n"}, {"RectToPol_WEV_PAS\n"}},
             TCase{"validate --precision Double --kernel \"\"", {"RegtToPolMQSPas1\n", "RectToPol_WEV_PAS\n"},
                   {"RegtToPolMQSIA32_2\n"}},
             TCase{"report \"\"", {"sort\n", "spread\n", "clean\n"}, {}},
             TCase{"help ch", {"check\n"}, {"kernels\n"}},
             TCase{"check --format \"\"", {"text\n", "json\n", "csv\n", "markdown\n"}, {}},
             TCase{"kernels --f", {"--format\n"}, {"--json\n"}},
         }) {
        const std::string got = complete(c.Words);
        for (const char* word : c.Has)
            EXPECT_NE(got.find(word), std::string::npos) << c.Words << " -> " << got;
        for (const char* word : c.HasNot)
            EXPECT_EQ(got.find(word), std::string::npos) << c.Words << " -> " << got;
    }
    std::filesystem::remove(script);
}

// The usage text, the unknown-verb message and the completion name the
// same verbs, in the same order: all three come from the verb table.
TEST(CliCompletion, UsageAndUnknownVerbNameTheVerbsOfTheCompletion)
{
    const std::string script = RunCli("--bash-completion").Out;
    const std::string marker = "if [[ -z $verb ]]; then\n        COMPREPLY=($(compgen -W '";
    const std::size_t at = script.find(marker);
    ASSERT_NE(at, std::string::npos) << script;
    std::istringstream words(script.substr(at + marker.size(), script.find("help", at) - at - marker.size()));
    std::vector<std::string> verbs;
    for (std::string word; words >> word;)
        verbs.push_back(word);
    ASSERT_GE(verbs.size(), 8u) << script;
    std::string list;
    for (std::size_t i = 0; i < verbs.size(); ++i)
        list += (i ? ", " : "") + verbs[i];
    EXPECT_EQ(RunCli("frobnicate").Out, "rect2polar-cli: unknown verb 'frobnicate' (" + list + " or help)\n");
    const std::string usage = RunCli("help").Out;
    std::size_t from = 0;
    for (const std::string& verb : verbs) {
        const std::size_t line = usage.find("\n  " + verb + " ", from);
        EXPECT_NE(line, std::string::npos) << verb << ": " << usage;
        from = line == std::string::npos ? from : line + 1;
    }
}

TEST(CliArguments, PositionalsMayBeginWithAMinus)
{
    const TCliRun r = RunCli("convert --precision double --kernel RectToPol_WEV_IA32 -3 -inf");
    EXPECT_EQ(r.Exit, 0) << r.Out;
    EXPECT_EQ(r.Out.rfind("RectToPol_WEV_IA32 Double (-3, -inf): Radius inf", 0), 0u) << r.Out;
    // -nan reaches the kernel, whose comparison of a NaN raises invalid.
    const TCliRun n = RunCli("convert --precision double --kernel RectToPol_WEV_IA32 --json -nan -0x1p-2");
    EXPECT_EQ(n.Exit, 3) << n.Out;
    const auto trapped = ObjectsOf(n.Out);
    ASSERT_EQ(trapped.size(), 1u) << n.Out;
    EXPECT_EQ(trapped[0].value("error", ""), "Invalid floating point operation") << n.Out;
    const TCliRun h = RunCli("convert --precision double --kernel RectToPol_WEV_IA32 -0x1.8p1 -4");
    EXPECT_EQ(h.Out.rfind("RectToPol_WEV_IA32 Double (-3, -4): Radius 5 ", 0), 0u) << h.Out;
}

// A bad line of standard input is reported with its number and the run goes
// on; the exit status says at the end that input was refused.
TEST(CliArguments, StdinBadLinesAreReportedAndSkipped)
{
    const std::string args = "convert --precision double --kernel RegtToPolMQSPas1 --stdin";
    const std::string input = "3 4\\nbad 4\\n5 12\\n1\\n\\033]0;x 2\\n8 15\\n";
    const TCliRun text = RunCli(args, input);
    EXPECT_EQ(text.Exit, 2) << text.Out;
    std::istringstream lines(text.Out);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);)
        got.push_back(line);
    ASSERT_EQ(got.size(), 6u) << text.Out;
    EXPECT_EQ(got[0].rfind("RegtToPolMQSPas1 Double (3, 4): Radius 5 [0x4014000000000000]", 0), 0u) << got[0];
    EXPECT_EQ(got[1], "rect2polar-cli: line 2 of standard input: bad number for X: 'bad'");
    EXPECT_EQ(got[2].rfind("RegtToPolMQSPas1 Double (5, 12): Radius 13 [0x402A000000000000]", 0), 0u) << got[2];
    EXPECT_EQ(got[3], "rect2polar-cli: line 4 of standard input is not an \"X Y\" pair: '1'");
    EXPECT_EQ(got[4], "rect2polar-cli: line 5 of standard input: bad number for X: '\\x1B]0;x'");
    EXPECT_EQ(got[5].rfind("RegtToPolMQSPas1 Double (8, 15): Radius 17 [0x4031000000000000]", 0), 0u) << got[5];
    const TCliRun json = RunCli(args + " --json", input, false);
    EXPECT_EQ(json.Exit, 2);
    EXPECT_EQ(LineCount(json.Out), 6) << json.Out;
    const auto objects = ObjectsOf(json.Out);
    ASSERT_EQ(objects.size(), 6u) << json.Out;
    // ordered_json compares the keys' order too.
    EXPECT_EQ(objects[1], TCliJson::parse(R"({"kernel":"RegtToPolMQSPas1","precision":"Double","line":2,)"
                                          R"("error":"line 2 of standard input: bad number for X: 'bad'","type":"bad_line"})"))
        << json.Out;
    const auto keys = KeysOf(objects[2]);
    ASSERT_GE(keys.size(), 3u) << json.Out;
    EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.begin() + 3),
              (std::vector<std::string>{"kernel", "precision", "radius_bits"}));
    EXPECT_EQ(objects[2].value("kernel", ""), "RegtToPolMQSPas1");
    EXPECT_EQ(objects[2].value("precision", ""), "Double");
    EXPECT_EQ(objects[2].value("radius_bits", ""), "0x402A000000000000");
    const auto last = KeysOf(objects[4]);
    ASSERT_GE(last.size(), 3u) << json.Out;
    EXPECT_EQ(std::vector<std::string>(last.end() - 3, last.end()),
              (std::vector<std::string>{"line", "error", "type"}));
    EXPECT_EQ(objects[4].value("line", 0), 5);
    EXPECT_EQ(objects[4].value("error", ""), "line 5 of standard input: bad number for X: '\\x1B]0;x'") << json.Out;
}

TEST(CliArguments, AReportThatCannotBeWrittenExitsFour)
{
    const std::string missing = (std::filesystem::temp_directory_path() / ("r2p-none-" + std::to_string(getpid())) /
                                 "report.txt").string();
    const std::string report = (std::filesystem::temp_directory_path() / ("r2p-in-" + std::to_string(getpid()) + ".txt")).string();
    {
        FILE* f = std::fopen(report.c_str(), "wb");
        std::fputs("RegtToPolMQSPas1\tDouble\t0\t50\t50\t100\r\n", f);
        std::fclose(f);
    }
    for (const std::string& args :
         {"validate --precision single --kernel RegtToPolMQSIA32_2 --settle-ms 0 --report " + missing,
          "report sort " + report + " --output " + missing}) {
        const TCliRun r = RunCli(args);
        EXPECT_EQ(r.Exit, 4) << args << ": " << r.Out;
        EXPECT_NE(r.Out.find("rect2polar-cli: "), std::string::npos) << r.Out;
        EXPECT_NE(r.Out.find(missing), std::string::npos) << r.Out;
    }
    std::filesystem::remove(report);
}
} // namespace
