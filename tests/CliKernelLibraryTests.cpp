// rect2polar-cli with kernel libraries (--kernels FILE.so) and its check
// verb, run as separate processes: the example libraries in every verb, the
// broken libraries caught by check, and the refused libraries.
#include "CliSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {
using TJson = TCliJson;

// The trailing space lets a verb or further options be appended directly. The C library comes
// before the assembler one, and later tests depend on that load order: the accuracy context must
// list them as libraries 0 and 1, and check must print their kernels in the same order within a
// precision.
const std::string BothExamples =
    std::string("--kernels ") + R2P_EXAMPLE_C + " --kernels " + R2P_EXAMPLE_ASM + " ";

// Name and precision are both compared because one name can stand in several lists; ExampleDirectC
// is in three. The result points into the vector passed in, so callers keep that vector in a named
// variable for as long as they use the pointer. A temporary would leave it dangling.
const TJson* FindKernel(const std::vector<TJson>& objects, const std::string& kernel, const std::string& precision)
{
    // value() with a default makes an object lacking either field a plain mismatch, where at()
    // would throw.
    for (const TJson& o : objects)
        if (o.value("kernel", "") == kernel && o.value("precision", "") == precision)
            return &o;
    // Null means no match, so a caller checks the pointer before reading through it.
    return nullptr;
}

// Every property of a check object held, and it says so.
void ExpectAllHeld(const TJson& o)
{
    // at() throws when a key is missing, which GoogleTest reports as a failure of the running
    // test.
    EXPECT_TRUE(o.at("held").get<bool>()) << o.dump();
    // A failed ASSERT returns from this helper only; the calling test carries on with its next
    // statement. The count keeps a dropped property from passing unnoticed, since the loop below
    // sees only those present.
    ASSERT_EQ(o.at("properties").size(), 7u) << o.dump();
    for (const TJson& p : o.at("properties"))
        EXPECT_EQ(p.at("status"), "held") << o.at("kernel") << ": " << p.dump();
}

// Sixteen objects are the whole built-in catalogue: five Extended, five Double and six Single
// kernels. Adding a built-in kernel changes this count, the 16 and 21 in the kernels and check
// tests below, and the fixed indexes into objects.
TEST(CliCheck, TheBuiltInCatalogueKeepsTheContract)
{
    // The last argument, false, keeps the program's messages out of Out, so that only the JSON is
    // parsed. RefusedLibrary below shows the difference: the same refused command gives an empty
    // Out with it and the message line without it.
    const TCliRun r = RunCli("check --all --json", "", false);
    EXPECT_EQ(r.Exit, 0) << r.Out;
    const auto objects = ObjectsOf(r.Out);
    ASSERT_EQ(objects.size(), 16u) << r.Out;
    for (const TJson& o : objects) {
        EXPECT_EQ(o.at("source"), "built-in");
        ExpectAllHeld(o);
    }
    // With --all and no --precision the Single list has to be included too; one of its kernels
    // stands for it here.
    EXPECT_NE(FindKernel(objects, "RegtToPolMQSIA32_2", "Single"), nullptr);
    EXPECT_EQ(objects.front().at("properties").front().at("property"), "returns under every control word");
}

TEST(CliCheck, TextNamesEachKernelThenEachPropertyIndented)
{
    const TCliRun r = RunCli("check --precision single --kernel RegtToPolMQSIA32_2", "", false);
    EXPECT_EQ(r.Exit, 0);
    // The whole output is compared, so wording, property order and spacing are all fixed here. The
    // status is padded to 14 characters, the length of "did not return", and two more spaces
    // follow: "held" is therefore followed by 12 spaces.
    EXPECT_EQ(r.Out, "RegtToPolMQSIA32_2 Single (built-in): held\n"
                     "  held            returns under every control word\n"
                     "  held            stack empty on return\n"
                     "  held            control word and MXCSR kept\n"
                     "  held            writes only Radius and Angle\n"
                     "  held            reads only X and Y\n"
                     "  held            any record address\n"
                     "  held            trap reaches the caller\n");
}

// The same command runs once on a terminal and once through a pipe. Progress is rewritten in place
// with control sequences, which would spoil output that another program reads.
TEST(CliCheck, ATerminalSeesProgressAPipeDoesNot)
{
    const std::string check = "check --precision single --all";
    const TCliRun shown = RunCliOnTerminal(check);
    EXPECT_EQ(shown.Exit, 0) << shown.Out;
    // Carriage return and ESC [K go back to the line's start and erase it, so each count replaces
    // the one before. The last count is 6/6 because --precision single limits --all to the six
    // Single kernels.
    EXPECT_NE(shown.Out.find("\r\033[Kcheck 6/6: RectToPol_WEV_IA32_2 Single"), std::string::npos) << shown.Out;
    const TCliRun piped = RunCli(check);
    EXPECT_EQ(piped.Out.find('\033'), std::string::npos) << piped.Out;
    // Each kernel prints one heading and seven property lines, so six kernels give 6 * 8 = 48
    // newlines. Messages are included in this run, so a progress line ending in a newline would
    // raise the count.
    EXPECT_EQ(std::count(piped.Out.begin(), piped.Out.end(), '\n'), 6 * 8) << piped.Out;
}

TEST(CliCheck, BadArgumentsExitTwo)
{
    // In order: neither kernel nor --all, a kernel without a precision, a precision without a
    // kernel or --all, a kernel together with --all, a limit that is no number, a limit of zero,
    // an unknown precision, and --kernels without its file.
    for (const char* args : {"check", "check --kernel RegtToPolMQSPas1", "check --precision double",
                             "check --precision double --kernel RegtToPolMQSPas1 --all",
                             "check --all --time-limit-ms soon", "check --all --time-limit-ms 0",
                             "check --precision quad --all", "check --all --kernels"}) {
        const TCliRun r = RunCli(args);
        EXPECT_EQ(r.Exit, 2) << args << ": " << r.Out;
        // rfind with position 0 can match only at the start, so this is a prefix test. With the
        // newline count below it fixes the message as a single line, with no usage text after it.
        EXPECT_EQ(r.Out.rfind("rect2polar-cli: ", 0), 0u) << r.Out;
        EXPECT_EQ(std::count(r.Out.begin(), r.Out.end(), '\n'), 1) << r.Out;
    }
}

// The kernels of the two example libraries in every verb.
struct TExampleRow {
    // The path given to --kernels, which is also the exact text expected as the kernel's source in
    // the output.
    const char* Library;
    const char* Precision; // as the options spell it
    // The same precision as the output spells it: "double" on the command line is "Double" in a
    // row.
    const char* PrecisionText;
    const char* Kernel;
};

// The fixture holds no state; it only gives the rows their parameter type.
class ExampleKernel : public ::testing::TestWithParam<TExampleRow> {};

// One kernel goes through kernels, check, validate, accuracy and convert, each in a process of its
// own. Both libraries are loaded in each run, so a kernel must also be found while the other
// library is present.
TEST_P(ExampleKernel, JoinsEveryVerb)
{
    const TExampleRow& row = GetParam();
    // The leading space lets this be put after any options; convert then adds its point behind it.
    const std::string kernel = std::string(" --precision ") + row.Precision + " --kernel " + row.Kernel;

    const auto listed = ObjectsOf(RunCli(BothExamples + "kernels --json", "", false).Out);
    const TJson* entry = FindKernel(listed, row.Kernel, row.PrecisionText);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->at("source"), row.Library);
    const TCliRun text = RunCli(BothExamples + "kernels", "", false);
    // The newlines at both ends make this a match of one whole line, which cannot be the first
    // line of the output. The alignment digit is taken from the JSON run above, so two separate
    // processes have to report the same digit.
    EXPECT_NE(text.Out.find(std::string("\n") + row.Kernel + "\t" + row.PrecisionText + "\t" +
                            entry->at("alignment_digit").get<std::string>() + "\t" + row.Library + "\n"),
              std::string::npos)
        << text.Out;

    const TCliRun check = RunCli(BothExamples + "check --json" + kernel, "", false);
    EXPECT_EQ(check.Exit, 0) << check.Out;
    const auto checked = ObjectsOf(check.Out);
    ASSERT_EQ(checked.size(), 1u) << check.Out;
    EXPECT_EQ(checked[0].at("source"), row.Library);
    ExpectAllHeld(checked[0]);

    // Among the verb's own options this time.
    const TCliRun validate = RunCli("validate " + BothExamples + "--settle-ms 0" + kernel, "", false);
    EXPECT_EQ(validate.Exit, 0) << validate.Out;
    EXPECT_EQ(validate.Out.rfind(std::string(row.Kernel) + "\t" + row.PrecisionText + "\t", 0), 0u) << validate.Out;
    EXPECT_NE(validate.Out.find("\tPassed\n"), std::string::npos) << validate.Out;

    const TCliRun accuracy = RunCli(BothExamples + "accuracy --points 200 --json" + kernel, "", false);
    EXPECT_EQ(accuracy.Exit, 0) << accuracy.Out;
    const auto measured = ObjectsOf(accuracy.Out);
    ASSERT_EQ(measured.size(), 2u) << accuracy.Out; // the context, then the kernel's figures
    EXPECT_EQ(measured[0].at("type"), "context");
    // Both loaded libraries are listed, although the measured kernel comes from only one of them.
    ASSERT_EQ(measured[0].at("libraries").size(), 2u) << accuracy.Out;
    EXPECT_EQ(measured[0].at("libraries")[0].at("path"), R2P_EXAMPLE_C);
    EXPECT_EQ(measured[0].at("libraries")[1].at("path"), R2P_EXAMPLE_ASM);
    EXPECT_EQ(measured[1].at("kernel"), row.Kernel);
    // The count has to exceed the 200 points asked for; exactly 200 would fail.
    EXPECT_GT(measured[1].at("points").get<int>(), 200);

    // The point 3, 4 has the radius sqrt(9 + 16) = 5, which is exact in all three precisions. The
    // radius is a JSON string, so "5.0" or a rounded neighbour would fail the comparison.
    const TCliRun convert = RunCli(BothExamples + "convert --json" + kernel + " 3 4", "", false);
    EXPECT_EQ(convert.Exit, 0) << convert.Out;
    const auto converted = ObjectsOf(convert.Out);
    ASSERT_EQ(converted.size(), 1u) << convert.Out;
    EXPECT_EQ(converted[0].at("radius"), "5");
}

// The C library supplies its kernel in three precisions and the assembler library in two: five
// rows, the difference between 16 and 21 kernels in the tests below. The precision is part of the
// test name because GoogleTest needs unique names and the kernel name repeats.
INSTANTIATE_TEST_SUITE_P(
    Examples, ExampleKernel,
    ::testing::Values(TExampleRow{R2P_EXAMPLE_C, "extended", "Extended", "ExampleDirectC"},
                      TExampleRow{R2P_EXAMPLE_C, "double", "Double", "ExampleDirectC"},
                      TExampleRow{R2P_EXAMPLE_C, "single", "Single", "ExampleDirectC"},
                      TExampleRow{R2P_EXAMPLE_ASM, "double", "Double", "ExampleScaledAsm"},
                      TExampleRow{R2P_EXAMPLE_ASM, "single", "Single", "ExampleScaledAsm"}),
    [](const auto& info) { return std::string(info.param.Kernel) + "_" + info.param.PrecisionText; });

TEST(ExampleKernels, KernelsKeepsTheBuiltInLinesAsTheyWere)
{
    const auto plain = LinesOf(RunCli("kernels", "", false).Out);
    const auto loaded = LinesOf(RunCli(BothExamples + "kernels", "", false).Out);
    ASSERT_EQ(plain.size(), 16u);
    ASSERT_EQ(loaded.size(), 21u);
    // Whole lines are compared, so a loaded library may not alter a built-in kernel's alignment
    // digit or source. The position of a line is left open, because loaded kernels may stand
    // between the built-in ones.
    for (const std::string& line : plain)
        EXPECT_NE(std::find(loaded.begin(), loaded.end(), line), loaded.end()) << line;
}

// Without --precision, --all is every list, the loaded kernels after the
// built-in ones of their precision.
TEST(ExampleKernels, CheckAllCoversEveryList)
{
    const TCliRun r = RunCli(BothExamples + "check --all --json", "", false);
    EXPECT_EQ(r.Exit, 0) << r.Out;
    const auto objects = ObjectsOf(r.Out);
    ASSERT_EQ(objects.size(), 21u) << r.Out;
    std::vector<std::string> order;
    for (const TJson& o : objects) {
        ExpectAllHeld(o);
        if (o.at("source") != "built-in")
            order.push_back(o.at("kernel").get<std::string>() + " " + o.at("precision").get<std::string>());
    }
    // The lists come as Extended, Double, Single, and within one the C library's kernel precedes
    // the assembler one because it was loaded first.
    EXPECT_EQ(order, (std::vector<std::string>{"ExampleDirectC Extended", "ExampleDirectC Double",
                                               "ExampleScaledAsm Double", "ExampleDirectC Single",
                                               "ExampleScaledAsm Single"}));
    // The five built-in Extended kernels take indexes 0 to 4, so the first loaded kernel is at 5,
    // before the Double list begins.
    EXPECT_EQ(objects[5].at("kernel"), "ExampleDirectC");
}

TEST(ExampleKernels, BenchmarkLikeAnyOtherKernel)
{
    const TCliRun r = RunCli(BothExamples + "benchmark --precision double --kernel ExampleScaledAsm", "", false);
    EXPECT_EQ(r.Exit, 0) << r.Out;
    const auto lines = LinesOf(r.Out);
    // One result line and the closing spread line; a single kernel gives no more.
    ASSERT_EQ(lines.size(), 2u) << r.Out;
    // The result line of every kernel: name, precision, digit, bench1, bench2, runtime.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("ExampleScaledAsm\tDouble\t[0-9A-F]\t[0-9]+\t[0-9]+\t[0-9]+")))
        << lines[0];
    EXPECT_EQ(lines[1].rfind("Max Spread [%]: ", 0), 0u) << lines[1];
}

TEST(ExampleKernels, ArgumentMessagesListTheLoadedNames)
{
    const TCliRun unknown = RunCli(BothExamples + "validate --precision double --kernel Nope");
    EXPECT_EQ(unknown.Exit, 2);
    EXPECT_NE(unknown.Out.find("Double kernels: RegtToPolMQSPas1, "), std::string::npos) << unknown.Out;
    // The newline at the end fixes the loaded names as the last of the list, in load order.
    EXPECT_NE(unknown.Out.find(", ExampleDirectC, ExampleScaledAsm\n"), std::string::npos) << unknown.Out;
    // The kernel exists but not in Extended, and the message has to name the precisions that do
    // have it.
    const TCliRun elsewhere = RunCli(BothExamples + "convert --precision extended --kernel ExampleScaledAsm 3 4");
    EXPECT_EQ(elsewhere.Exit, 2);
    EXPECT_NE(elsewhere.Out.find("unknown kernel 'ExampleScaledAsm' for Extended (it is a Double and Single kernel)"),
              std::string::npos)
        << elsewhere.Out;
    // Without --kernels the example kernels are not there.
    EXPECT_EQ(RunCli("convert --precision double --kernel ExampleDirectC 3 4").Exit, 2);
}

// Each broken library is caught by check on the property it breaks, and the
// sound kernel loaded after it is still checked.
struct TBrokenRow {
    // Used twice: "Test_" in front gives the kernel's name in the library, and alone it names the
    // test.
    const char* Case;
    const char* Library;
    // Property and Status must match exactly, whereas DetailPart need only occur somewhere in the
    // detail.
    const char* Property;
    const char* Status;
    const char* DetailPart;
};

class BrokenLibrary : public ::testing::TestWithParam<TBrokenRow> {};

TEST_P(BrokenLibrary, CheckNamesThePropertyAndGoesOn)
{
    const TBrokenRow& row = GetParam();
    const std::string kernel = std::string("Test_") + row.Case;
    // The broken library is loaded first, so with five built-in Double kernels it is object 5 and
    // the sound one object 6. The limit of 300 ms ends the endless kernel's wait and appears in
    // its expected detail, so the two must change together.
    const std::string args = std::string("--kernels ") + row.Library + " --kernels " + R2P_TEST_SOUND +
                             " check --precision double --all --time-limit-ms 300";

    const TCliRun json = RunCli(args + " --json", "", false);
    // Exit 1 says that a check ran and a property was not held; refused arguments and libraries
    // give 2.
    EXPECT_EQ(json.Exit, 1) << json.Out;
    const auto objects = ObjectsOf(json.Out);
    ASSERT_EQ(objects.size(), 7u) << json.Out; // five built-in kernels, the broken one, the sound one
    const TJson& broken = objects[5];
    EXPECT_EQ(broken.at("kernel"), kernel);
    EXPECT_EQ(broken.at("source"), row.Library);
    EXPECT_FALSE(broken.at("held").get<bool>());
    // Without this flag a property missing from the output would pass, as the comparisons inside
    // the loop would simply never run.
    bool found = false;
    for (const TJson& p : broken.at("properties"))
        if (p.at("property") == row.Property) {
            found = true;
            EXPECT_EQ(p.at("status"), row.Status) << p.dump();
            EXPECT_NE(p.at("detail").get<std::string>().find(row.DetailPart), std::string::npos) << p.dump();
        }
    EXPECT_TRUE(found) << broken.dump();
    EXPECT_EQ(objects[6].at("kernel"), "Test_sound");
    EXPECT_EQ(objects[6].at("source"), R2P_TEST_SOUND);
    ExpectAllHeld(objects[6]);

    const TCliRun text = RunCli(args, "", false);
    EXPECT_EQ(text.Exit, 1);
    EXPECT_NE(text.Out.find(kernel + " Double (" + row.Library + "): not held\n"), std::string::npos) << text.Out;
    std::string status = row.Status;
    // Pads the status as the text form does: "broken" gets 8 spaces to reach 14. Taking the larger
    // size keeps a longer status from being cut short.
    status.resize(std::max<std::size_t>(status.size(), 14), ' ');
    const std::size_t line = text.Out.find("\n  " + status + "  " + row.Property + ": ");
    ASSERT_NE(line, std::string::npos) << text.Out;
    // The match begins at the newline before the row, so the row starts at line + 1. With that
    // newline at 100 and the next at 150, the length is 150 - 100 - 1 = 49, characters 101 to 149.
    const std::string whole = text.Out.substr(line + 1, text.Out.find('\n', line + 1) - line - 1);
    EXPECT_NE(whole.find(row.DetailPart), std::string::npos) << whole;
    EXPECT_NE(text.Out.find("Test_sound Double (" + std::string(R2P_TEST_SOUND) + "): held\n"), std::string::npos)
        << text.Out;
}

// Two rows share the property "returns under every control word", because a crash and a hang are
// told apart by status. In the rounding row 0x1032 and 0x1C32 differ by 0x0C00, the x87 rounding
// field, which goes from nearest to toward zero. The crash detail stops after "at ", so what
// follows is not compared.
INSTANTIATE_TEST_SUITE_P(
    Contract, BrokenLibrary,
    ::testing::Values(
        TBrokenRow{"break_stack", R2P_TEST_BREAK_STACK, "stack empty on return", "broken",
                   "1 of 8 x87 registers left in use"},
        TBrokenRow{"break_rounding", R2P_TEST_BREAK_ROUNDING, "control word and MXCSR kept", "broken",
                   "control word 0x1032 became 0x1C32 on X = 3, Y = 4"},
        TBrokenRow{"break_byte_after", R2P_TEST_BREAK_BYTE_AFTER, "writes only Radius and Angle", "broken",
                   "wrote the byte 1 after the output record on X = 3, Y = 4"},
        TBrokenRow{"break_no_unwind", R2P_TEST_BREAK_NO_UNWIND, "trap reaches the caller", "broken",
                   "no unwind information"},
        TBrokenRow{"break_crash", R2P_TEST_BREAK_CRASH, "returns under every control word", "crashed",
                   "crashed (SIGSEGV) on control word 0x1032, X = 3, Y = 4 at "},
        TBrokenRow{"break_endless", R2P_TEST_BREAK_ENDLESS, "returns under every control word", "did not return",
                   "no return within 300 ms on control word 0x1032, X = 1000"}),
    [](const auto& info) { return std::string(info.param.Case); });

// A probe whose reference call (the kernel on aligned records) hangs or
// crashes names that call's point, not the one before it.
TEST(BrokenLibraries, AHangOrCrashInAReferenceCallNamesItsPoint)
{
    // The two kernels fail on different points, so a detail that named one fixed point could not
    // satisfy both.
    for (const auto& [library, point] : {std::pair<const char*, const char*>{R2P_TEST_BREAK_ENDLESS, "X = 1000"},
                                         std::pair<const char*, const char*>{R2P_TEST_BREAK_CRASH, "X = 3, Y = 4"}}) {
        const TCliRun r = RunCli(std::string("--kernels ") + library +
                                     " check --precision double --all --time-limit-ms 300 --json",
                                 "", false);
        const auto objects = ObjectsOf(r.Out);
        // Five built-in Double kernels and the broken one; no sound library is loaded here, so the
        // broken kernel is the last object.
        ASSERT_EQ(objects.size(), 6u) << r.Out;
        for (const TJson& p : objects[5].at("properties")) {
            if (p.at("property") == "writes only Radius and Angle") {
                EXPECT_NE(p.at("detail").get<std::string>().find(point), std::string::npos) << p.dump();
            }
        }
    }
}

// A refused library: one line naming the file and the reason, exit 2, and
// nothing of the verb runs (convert would print a point).
struct TRefusalRow {
    const char* Case;
    std::string Before;  // --kernels options before the verb
    std::string Among;   // and among its options
    std::string Named;   // the file the message names
    // Only a part of the message; the prefix with the file name is checked separately.
    const char* Reason;
};

class RefusedLibrary : public ::testing::TestWithParam<TRefusalRow> {};

TEST_P(RefusedLibrary, OneLineExitTwoNothingRuns)
{
    const TRefusalRow& row = GetParam();
    const std::string args = row.Before + " convert " + row.Among + " --precision double --kernel RegtToPolMQSPas1 3 4";
    // Run without the messages, Out holds only what the verb itself prints. It must be empty,
    // which shows that convert never reached its point even though its own kernel is built in.
    const TCliRun out = RunCli(args, "", false);
    EXPECT_EQ(out.Exit, 2) << out.Out;
    EXPECT_EQ(out.Out, "");
    const TCliRun both = RunCli(args);
    EXPECT_EQ(both.Exit, 2);
    // The second run includes the messages. The file named has to be the refused one, which
    // matters in rows where a sound library is loaded before it.
    EXPECT_EQ(both.Out.rfind("rect2polar-cli: kernel library " + row.Named + ": ", 0), 0u) << both.Out;
    EXPECT_NE(both.Out.find(row.Reason), std::string::npos) << both.Out;
    EXPECT_EQ(std::count(both.Out.begin(), both.Out.end(), '\n'), 1) << both.Out;
}

// Files the refusals need beside the built libraries: text named like a
// library, and a second copy of a sound library (the same kernel name).
// The folder is removed when the program ends.
std::string TestFile(const std::string& name)
{
    struct TFolder {
        // The process id keeps test programs running at the same time from sharing a folder, and
        // from deleting each other's files at exit.
        std::filesystem::path Path =
            std::filesystem::temp_directory_path() / ("r2p-cli-libraries-" + std::to_string(getpid()));
        TFolder()
        {
            std::filesystem::create_directories(Path);
            std::ofstream(Path / "not-a-library.so") << "just text\n";
            // Overwriting lets the copy succeed when a folder with the same process id was left
            // behind by an earlier run; copy_file would otherwise throw on the existing file.
            std::filesystem::copy_file(R2P_TEST_SOUND, Path / "libcopy_of_sound.so",
                                       std::filesystem::copy_options::overwrite_existing);
        }
        ~TFolder() { std::filesystem::remove_all(Path); }
    };
    // Built on the first call and shared by later ones. The rows below call TestFile while they
    // are being made, so the files exist before a test body runs.
    static const TFolder folder;
    return (folder.Path / name).string();
}

const std::string Sound = R2P_TEST_SOUND;

// A name may occur once in a precision's list, whoever supplied it first: the program itself, the
// same file given twice, or a copy under another file name. The last row also uses the
// --kernels=FILE spelling and shows that one bad file refuses the command even after a sound
// library was given.
INSTANTIATE_TEST_SUITE_P(
    Refusal, RefusedLibrary,
    ::testing::Values(
        TRefusalRow{"NotASharedLibrary", "--kernels " + TestFile("not-a-library.so"), "", TestFile("not-a-library.so"),
                    "is not a loadable shared library"},
        TRefusalRow{"NoEntryPoint", std::string("--kernels ") + R2P_TEST_LIST_NO_ENTRY_POINT, "",
                    R2P_TEST_LIST_NO_ENTRY_POINT, "has no entry point rect2polar_kernels"},
        TRefusalRow{"OtherAbiVersion", std::string("--kernels ") + R2P_TEST_LIST_OTHER_ABI, "", R2P_TEST_LIST_OTHER_ABI,
                    "reports ABI version 3, this program speaks versions 1 and 2"},
        TRefusalRow{"BuiltInName", std::string("--kernels ") + R2P_TEST_LIST_BUILT_IN_NAME, "",
                    R2P_TEST_LIST_BUILT_IN_NAME, "the Double list already has a kernel named 'RegtToPolMQSPas1'"},
        TRefusalRow{"SameLibraryTwice", "--kernels " + Sound, "--kernels " + Sound, Sound,
                    "the Double list already has a kernel named 'Test_sound'"},
        TRefusalRow{"NameOfAnotherLibrary", "--kernels " + Sound + " --kernels " + TestFile("libcopy_of_sound.so"), "",
                    TestFile("libcopy_of_sound.so"), "the Double list already has a kernel named 'Test_sound'"},
        TRefusalRow{"EmptyName", std::string("--kernels ") + R2P_TEST_LIST_EMPTY_NAME, "", R2P_TEST_LIST_EMPTY_NAME,
                    "kernel 1 has an empty name"},
        TRefusalRow{"UnknownPrecision", std::string("--kernels ") + R2P_TEST_LIST_UNKNOWN_PRECISION, "",
                    R2P_TEST_LIST_UNKNOWN_PRECISION, "has an unknown precision 7"},
        TRefusalRow{"MissingFile", "--kernels /nonexistent/libnone.so", "", "/nonexistent/libnone.so",
                    "cannot be read: No such file or directory"},
        TRefusalRow{"MissingFileAmongTheVerbsOptions", "--kernels " + Sound, "--kernels=/nonexistent/libnone.so",
                    "/nonexistent/libnone.so", "cannot be read"}),
    [](const auto& info) { return std::string(info.param.Case); });
} // namespace
