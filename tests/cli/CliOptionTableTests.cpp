// The option table of rect2polar-cli: each kind of value has one parser,
// one range and one message, whatever the verb; the usage text, the manual
// page's synopsis and the verbs' own lists name the same options.
#include "cli/CommandLine.h"
#include "cli/VerbTable.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace r2p;

namespace {
// The message of a refused value, or "" when the value is taken.
std::string RefusalOf(TOptionKind kind, const std::string& name, const std::string& text, int low = 0,
                      int high = MaxWholeOption)
{
    // Only EUsage becomes text. Any other exception passes through and fails the calling test, so
    // a parser that breaks in some other way is not mistaken for a refusal. The parsed value is
    // dropped here; tests that need it call ParseOptionValue themselves.
    try {
        ParseOptionValue(kind, name, text, low, high);
        return "";
    } catch (const EUsage& e) {
        return e.what();
    }
}

// Each row goes through RefusalOf and the whole message is compared, so the option's name, the
// quoted value and the range in the wording are all pinned. A row with an empty Refusal states
// that the value is taken.
TEST(CliOptionKinds, EachKindTakesItsRangeAndRefusesTheRestInItsWords)
{
    // Low and High stand last and have defaults, so a row gives them only when its option narrows
    // the range. The "time-limit-ms" rows give Low = 1, which is why "0" is refused there and
    // taken for "settle-ms".
    struct TCase {
        TOptionKind Kind;
        const char* Name;
        const char* Text;
        const char* Refusal; // "" when taken
        int Low = 0, High = MaxWholeOption;
    };
    for (const TCase& c : {
             // The seed rows sit on both sides of the 64-bit limit: 2^64 - 1 is taken, and one
             // more must be refused, not wrapped to 0. Likewise "-1" must not wrap to the largest
             // seed, and "7x" must not be read as 7.
             TCase{TOptionKind::Seed, "seed", "0", ""},
             TCase{TOptionKind::Seed, "seed", "18446744073709551615", ""},
             TCase{TOptionKind::Seed, "seed", "18446744073709551616",
                   "bad value '18446744073709551616' for --seed (a whole number from 0 to 2^64 - 1)"},
             TCase{TOptionKind::Seed, "seed", "-1", "bad value '-1' for --seed (a whole number from 0 to 2^64 - 1)"},
             TCase{TOptionKind::Seed, "seed", "7x", "bad value '7x' for --seed (a whole number from 0 to 2^64 - 1)"},
             TCase{TOptionKind::Seed, "seed", "", "bad value '' for --seed (a whole number from 0 to 2^64 - 1)"},
             TCase{TOptionKind::Cpu, "cpu", "1000000000", ""},
             TCase{TOptionKind::Cpu, "cpu", "1000000001",
                   "bad value '1000000001' for --cpu (a whole number from 0 to 1000000000)"},
             TCase{TOptionKind::Milliseconds, "time-limit-ms", "1", "", 1},
             TCase{TOptionKind::Milliseconds, "time-limit-ms", "0",
                   "bad value '0' for --time-limit-ms (a whole number from 1 to 1000000000)", 1},
             TCase{TOptionKind::Milliseconds, "settle-ms", "0", ""},
             TCase{TOptionKind::Milliseconds, "settle-ms", " 5",
                   "bad value ' 5' for --settle-ms (a whole number from 0 to 1000000000)"},
             TCase{TOptionKind::Count, "rounds", "100000", "", 1, 100000},
             TCase{TOptionKind::Count, "rounds", "100001",
                   "bad value '100001' for --rounds (a whole number from 1 to 100000)", 1, 100000},
             TCase{TOptionKind::Percent, "min-effect", "0", ""},
             TCase{TOptionKind::Percent, "fail-above", "-0.5", "bad value '-0.5' for --fail-above (a percentage of 0 or more)"},
             TCase{TOptionKind::Percent, "fail-above", "inf", "bad value 'inf' for --fail-above (a percentage of 0 or more)"},
             TCase{TOptionKind::Confidence, "confidence", "0.999", ""},
             TCase{TOptionKind::Confidence, "confidence", "1",
                   "bad value '1' for --confidence (a number greater than 0 and less than 1, such as 0.95)"},
             TCase{TOptionKind::Confidence, "confidence", "0",
                   "bad value '0' for --confidence (a number greater than 0 and less than 1, such as 0.95)"},
             TCase{TOptionKind::Seconds, "max-time", "86400", ""},
             TCase{TOptionKind::Seconds, "max-time", "0.5", ""},
             TCase{TOptionKind::Seconds, "max-time", "0",
                   "bad value '0' for --max-time (a number of seconds greater than 0 and at most 86400 (a day))"},
             TCase{TOptionKind::Seconds, "max-time", "nan",
                   "bad value 'nan' for --max-time (a number of seconds greater than 0 and at most 86400 (a day))"},
             TCase{TOptionKind::Shard, "shard", "4/4", ""},
             TCase{TOptionKind::Shard, "shard", "4/3",
                   "bad value '4/3' for --shard (I/N, the I-th of N parts, with 1 <= I <= N (such as 2/4))"},
             TCase{TOptionKind::Shard, "shard", "1/",
                   "bad value '1/' for --shard (I/N, the I-th of N parts, with 1 <= I <= N (such as 2/4))"},
             TCase{TOptionKind::Precision, "precision", "SINGLE", ""},
             TCase{TOptionKind::Precision, "precision", "quad", "unknown precision 'quad' (extended, double or single)"},
             TCase{TOptionKind::PrecisionControl, "precision-control", "half",
                   "unknown precision control 'half' (single, double or extended)"},
             TCase{TOptionKind::Rounding, "rounding", "Truncate", ""},
             TCase{TOptionKind::Rounding, "rounding", "zero", "unknown rounding 'zero' (nearest, down, up or truncate)"},
             TCase{TOptionKind::Format, "format", "xml", "unknown format 'xml' (text, json, csv, markdown or junit)"},
         })
        EXPECT_EQ(RefusalOf(c.Kind, c.Name, c.Text, c.Low, c.High), c.Refusal) << c.Name << " " << c.Text;
    // The rows above show only that a value is taken; from here on the returned value is checked
    // too. std::get throws when the variant holds another type, so the type each kind yields is
    // pinned as well. The largest seed would not survive a detour through int or double.
    EXPECT_EQ(std::get<uint64_t>(ParseOptionValue(TOptionKind::Seed, "seed", "18446744073709551615")),
              18446744073709551615u);
    // A rounding comes back as an int, and "UP" gives 2: its place, counted from 0, in nearest,
    // down, up, truncate. Upper case is used to show that case does not matter.
    EXPECT_EQ(std::get<int>(ParseOptionValue(TOptionKind::Rounding, "rounding", "UP")), 2);
    // The index stays as typed, counted from 1: "2/7" gives Index 2 and Count 7, not Index 1.
    const TShard shard = std::get<TShard>(ParseOptionValue(TOptionKind::Shard, "shard", "2/7"));
    EXPECT_EQ(shard.Index, 2u);
    EXPECT_EQ(shard.Count, 7u);
    EXPECT_EQ(std::get<TPrecision>(ParseOptionValue(TOptionKind::Precision, "precision", "Double")), TPrecision::Double);
}

// Every option of the table has a kind whose parser takes its default, and
// each option name has one kind in every verb that takes it.
TEST(CliOptionTable, DefaultsParseAndAnOptionHasOneKindInEveryVerb)
{
    // The kind under which each option name was first met, kept across all verbs so that later
    // verbs are compared with it.
    std::map<std::string, TOptionKind> kindOf;
    for (const TVerb& verb : Verbs())
        for (const TValued& option : verb.Valued) {
            // An empty default is skipped, since there is no text to parse. Others are tried
            // against the option's own Low and High, so a default outside its range fails here.
            if (!option.Default.empty()) {
                EXPECT_EQ(RefusalOf(option.Kind, option.Name, option.Default, option.Low, option.High), "")
                    << verb.Name << " --" << option.Name;
            }
            // emplace leaves an existing entry alone and returns its position, with first false.
            // The first verb that takes an option therefore records its kind, and each later verb
            // is compared with that record.
            const auto [at, first] = kindOf.emplace(option.Name, option.Kind);
            EXPECT_TRUE(first || at->second == option.Kind) << verb.Name << " --" << option.Name;
        }
    // This keeps the loops from passing on an empty table, and it stops the test before at() could
    // throw on a missing name.
    ASSERT_EQ(kindOf.count("seed"), 1u);
    EXPECT_EQ(kindOf.at("seed"), TOptionKind::Seed);
}

struct TVerbRun {
    int Exit = -1;
    std::string Out, Err;
};

// The line is split at white space only, with no quoting, so an argument can be neither empty nor
// contain a space. The verb's standard input is an empty stream.
TVerbRun RunLine(const std::string& line)
{
    std::istringstream words(line), in;
    std::vector<std::string> args;
    for (std::string w; words >> w;)
        args.push_back(w);
    std::ostringstream out, err;
    TVerbRun run;
    run.Exit = RunCommandLine(args, TVerbStreams{in, out, err});
    run.Out = out.str();
    run.Err = err.str();
    return run;
}

// A bad value is refused with the same words in every verb that takes the
// option, before anything runs (no context object, no result); the largest
// seed is taken by every verb (accuracy once stopped at 10^9).
TEST(CliOptionTable, ABadValueHasTheSameWordsInEveryVerbThatTakesIt)
{
    // Each line asks for a single repetition, round or point, because the run with the largest
    // seed really does the work. The JSON form is asked for so that the seed can be looked up in
    // the output.
    const std::vector<std::string> seeded = {
        "benchmark --precision single --kernel RegtToPolMQSIA32_2 --repetitions 1 --json",
        "compare --precision single --kernel RegtToPolMQSIA32_2 --versus RegtToPolMQSIA32_1 --rounds 1 --json",
        "accuracy --precision single --kernel RegtToPolMQSIA32_2 --points 1 --json"};
    for (const std::string& verb : seeded) {
        const TVerbRun bad = RunLine(verb + " --seed 18446744073709551616");
        EXPECT_EQ(bad.Exit, 2) << verb;
        EXPECT_EQ(bad.Out, "") << verb;
        EXPECT_EQ(bad.Err, "rect2polar-cli: bad value '18446744073709551616' for --seed (a whole number from 0 to 2^64 - 1)\n")
            << verb;
        // The seed must come back digit for digit: printed as a signed number it would read -1,
        // and through a double it would become 18446744073709551616.
        const TVerbRun largest = RunLine(verb + " --seed 18446744073709551615");
        EXPECT_EQ(largest.Exit, 0) << verb << ": " << largest.Err;
        EXPECT_NE(largest.Out.find("\"seed\":18446744073709551615"), std::string::npos) << verb << ": " << largest.Out;
    }
    // The refusal must come before the work, so these lines can name --all without the cost of
    // running every kernel.
    for (const std::string verb : {"convert --precision double --kernel RegtToPolMQSPas1 3 4",
                                    "validate --precision double --all", "benchmark --precision double --all",
                                    "accuracy --precision double --all"}) {
        const TVerbRun r = RunLine(verb + " --rounding sideways");
        EXPECT_EQ(r.Exit, 2) << verb;
        EXPECT_EQ(r.Out, "") << verb;
        EXPECT_EQ(r.Err, "rect2polar-cli: unknown rounding 'sideways' (nearest, down, up or truncate)\n") << verb;
    }
}

// The options a synopsis names: "--name" in the usage text's lines,
// "\-\-name" in the manual page's.
std::set<std::string> OptionsNamed(const std::string& text)
{
    // The first group is the name without its leading dashes. A dash inside a name must be
    // followed by a letter or digit, so a trailing one is left out. From "\-\-settle\-ms" the
    // group takes "settle\-ms", and the escapes are removed below.
    static const std::regex option(R"((?:\\-\\-|--)([a-z][a-z0-9]*(?:(?:\\-|-)[a-z0-9]+)*))");
    std::set<std::string> names;
    for (auto m = std::sregex_iterator(text.begin(), text.end(), option); m != std::sregex_iterator(); ++m)
        names.insert(std::regex_replace((*m)[1].str(), std::regex(R"(\\-)"), "-"));
    return names;
}

// The options of a verb in the table, without those every verb takes.
std::set<std::string> OptionsOf(const TVerb& verb)
{
    std::set<std::string> names;
    // Options with a value and switches are separate lists in the table but go into one set,
    // because OptionsNamed cannot tell them apart.
    for (const TValued& o : verb.Valued)
        names.insert(o.Name);
    for (const TSwitch& s : verb.Switches)
        names.insert(s.Name);
    return names;
}

// The manual page's synopsis of each verb (its lines from ".B
// rect2polar-cli VERB" to ".br", both forms of compare together).
std::map<std::string, std::string> ManualSynopses()
{
    // If the page cannot be opened, the loop reads nothing and the map is empty; the caller's
    // check for each verb's synopsis then fails.
    std::ifstream page(std::string(R2P_SOURCE_DIR) + "/packaging/rect2polar-cli.1");
    std::map<std::string, std::string> synopses;
    std::string line, verb;
    bool inSynopsis = false;
    while (std::getline(page, line)) {
        // Each section heading decides anew, so reading stops at the first heading after the
        // synopsis.
        if (line.rfind(".SH", 0) == 0)
            inSynopsis = line == ".SH SYNOPSIS";
        if (!inSynopsis)
            continue;
        // The rest of this line becomes the key, so it must be the verb's name alone, with the
        // options on the lines below. Appending is what joins two blocks of the same verb, and
        // lines between ".br" and the next verb are dropped.
        if (line.rfind(".B rect2polar-cli ", 0) == 0)
            verb = line.substr(std::string(".B rect2polar-cli ").size());
        else if (line == ".br")
            verb.clear();
        else if (!verb.empty())
            synopses[verb] += line + "\n";
    }
    return synopses;
}

TEST(CliOptionTable, UsageAndManualPageSynopsesNameEachVerbsOptions)
{
    const std::map<std::string, std::string> manual = ManualSynopses();
    for (const TVerb& verb : Verbs()) {
        // Sets are compared for equality, so an option missing from the text fails just as one the
        // table lacks.
        EXPECT_EQ(OptionsNamed(verb.Synopsis), OptionsOf(verb)) << verb.Name << " in the usage text";
        // ASSERT, because at() below would throw for a verb without an entry.
        ASSERT_EQ(manual.count(verb.Name), 1u) << verb.Name << " has no synopsis in the manual page";
        EXPECT_EQ(OptionsNamed(manual.at(verb.Name)), OptionsOf(verb)) << verb.Name << " in the manual page";
    }
    // The loop found an entry for each verb of the table; equal sizes then rule out a synopsis for
    // a verb the table does not have.
    EXPECT_EQ(manual.size(), Verbs().size());
}

// Every option the manual page names is one of the table's, and the
// manual page describes every option of the table.
TEST(CliOptionTable, TheManualPageNamesTheTablesOptionsAndNoOthers)
{
    std::ifstream in(std::string(R2P_SOURCE_DIR) + "/packaging/rect2polar-cli.1");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string page((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // These names count as known whether or not a verb lists them, and the second loop below
    // requires the page to name them too.
    std::set<std::string> known = {"help", "version", "bash-completion", "kernels", "format"};
    for (const TVerb& verb : Verbs())
        for (const std::string& name : OptionsOf(verb))
            known.insert(name);
    // The whole page is searched here, not just its synopsis, so a mention anywhere counts.
    const std::set<std::string> named = OptionsNamed(page);
    // Two loops in place of one comparison of sets, so that a failure gives the option and the
    // direction. An unreadable page passes this loop with nothing to check and fails the next one
    // for each known name.
    for (const std::string& name : named)
        EXPECT_EQ(known.count(name), 1u) << "the manual page names --" << name << ", which no verb takes";
    for (const std::string& name : known)
        EXPECT_EQ(named.count(name), 1u) << "the manual page does not name --" << name;
}
} // namespace
