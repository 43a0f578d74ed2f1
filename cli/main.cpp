// rect2polar-cli: the commands of the benchmark and validation tool without a
// window, for terminals and CI. CLI11 parses the command line; each verb
// computes its records and the writer of the form asked for (text, JSON,
// CSV or Markdown) prints them.
#include "cli/Arguments.h"
#include "cli/Commands.h"
#include "cli/RunContext.h"

#include "bench/BenchDataSets.h"
#include "isolation/KernelWorker.h"
#include "kernels/KernelLibrary.h"
#include "kernels/NumberText.h"
#include "kernels/QuoteForMessage.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <unistd.h>
#include <vector>

namespace r2p {

namespace {
const char* const ExitStatuses =
    "exit status: 0 success, 1 a Failed verdict, a benchmark failure line, a property not held (check), a loaded\n"
    "kernel that failed in its worker or changed the floating-point state, or a timing whose interval lies wholly\n"
    "above --fail-above or a failed run (compare), 2 a bad argument (one-line message naming it), 3 a trapped\n"
    "exception (convert), 4 a report that could not be written (--report, --output) or standard output that could\n"
    "not be written, 130, 143 or 129 (128 + the signal) validate, benchmark, accuracy, convert, compare or check\n"
    "stopped by SIGINT (Ctrl-C), SIGTERM or SIGHUP after the current run, the results so far printed and --report\n"
    "written; a second signal of the same kind ends the program at once\n";

// The usage text: these lines, each verb's synopsis from the verb table,
// then the notes on the options every verb takes.
const char* const UsageHead =
    "usage: rect2polar-cli VERB [options]    rect2polar-cli help [VERB]    rect2polar-cli --version\n"
    "       rect2polar-cli --bash-completion (prints the bash completion script)\n"
    "verbs:\n";
const char* const UsageFormatNote =
    "--format text|json|csv|markdown, among a verb's options, chooses the form of the output (--json is --format\n"
    "json); csv and markdown are tables with a header row, of ";
const char* const UsageNotes =
    "--kernels FILE.so, before the verb or among its options and as often as needed, first loads a kernel\n"
    "library: its kernels join their precisions' lists for every verb; each run of a loaded kernel happens in a\n"
    "worker process, ended after --time-limit-ms N (10000) without progress.\n"
    "VERB --help shows the options of a verb.\n";

struct TValued {
    const char* Name;
    const char* Value;
    const char* Help;
    const char* Choices = nullptr; // the words the value may be, for the completion; any case is taken
    bool Repeated = false;         // may be given more than once; each value is kept, in order
};
struct TSwitch {
    const char* Name;
    const char* Help;
};
enum class TPositionals { None, Point, ActionAndFile, BaseAndNew };
using TCommand = int (*)(const TArguments&, TWriter&, const TVerbStreams&);

struct TVerb {
    const char* Name;
    const char* Synopsis; // its lines of the usage text, after the name
    const char* Summary;
    std::vector<TValued> Valued;
    std::vector<TSwitch> Switches;
    TPositionals Positionals;
    TCommand Command;
    bool Tables = false; // has the tabular forms, --format csv and markdown
};

const TValued Precision{"precision", "P", "extended, double or single (any case): the precision whose list is used",
                        "extended double single"};
const TValued Kernel{"kernel", "NAME", "an entry of the precision's selection list"};
const TValued PrecisionControl{"precision-control", "C",
                               "single, double or extended (any case): the x87 precision control",
                               "single double extended"};
const TValued Rounding{"rounding", "R", "nearest, down, up or truncate (any case): the x87 rounding",
                       "nearest down up truncate"};
const TValued Report{"report", "FILE", "write the report as the window saves it (CR LF after every line)"};
const TValued Repetitions{"repetitions", "N",
                          "measure each kernel N times in a seeded interleaved order and summarise the runs"};
const TValued RepetitionSeed{"seed", "S", "seed of the order of the repetitions (20261222)"};
const TValued Cpu{"cpu", "N", "pin the measuring thread to processor N"};
const TValued WorkerTimeLimit{"time-limit-ms", "N",
                               "how long a loaded kernel's worker may go without progress before it is ended (10000)"};
const TSwitch Json{"json", "one JSON object per line"};
const TSwitch All{"all", "every kernel of the list, or of every list without --precision"};
const TSwitch Progress{"progress",
                       "say which kernel of how many runs on standard error also where it is no terminal or with "
                       "--json (one plain line each)"};
const char* const KernelsOption = "--kernels";
const char* const KernelsHelp =
    "load a kernel library first: its kernels join their precisions' lists (may be repeated)";
// --format, an option of every verb; the verbs with tables take csv and markdown too.
const char* const FormatOption = "--format";
const char* const FormatChoices = "text json csv markdown";
const char* const FormatHelp = "text or json (any case): the form of the output; --json is --format json";
const char* const TablesFormatHelp =
    "text, json, csv or markdown (any case): the form of the output, csv and markdown a table with a header row; "
    "--json is --format json";

const std::vector<TVerb>& Verbs()
{
    static const std::vector<TVerb> verbs = {
        {"kernels",
         " [--json]  the catalogue: name, precision and alignment digit of every kernel (and its library)\n",
         "The catalogue: name, precision and alignment digit of every kernel; the library of a loaded one.",
         {}, {Json},
         TPositionals::None, KernelsCommand},
        {"convert",
         " --precision extended|double|single --kernel NAME [--precision-control single|double|extended]\n"
         "          [--rounding nearest|down|up|truncate] [--json] [--bits] [--time-limit-ms N] (X Y | --stdin)\n",
         "One kernel on one point (X Y) or on the lines of standard input (--stdin): exact bits and shortest "
         "decimals.\nX and Y are decimal or C99 hexadecimal text, inf, -inf or nan; with --bits the raw bits (0x...).",
         {Precision, Kernel, PrecisionControl, Rounding, WorkerTimeLimit},
         {Json, {"bits", "X and Y are the raw bits of the format (0x...)"},
          {"stdin", "read one \"X Y\" pair per line of standard input"}},
         TPositionals::Point, ConvertCommand},
        {"validate",
         " [--precision P] (--kernel NAME | --all) [--precision-control ...] [--rounding ...]\n"
         "           [--settle-ms N] [--report FILE] [--json] [--time-limit-ms N] [--progress]\n",
         "The validation commands of the window; --all without --precision is \"Validate All\".",
         {Precision, Kernel, PrecisionControl, Rounding,
          {"settle-ms", "N", "the pause before each control-word test call (250 ms)"}, Report, WorkerTimeLimit},
         {All, Json, Progress}, TPositionals::None, ValidateCommand},
        {"benchmark",
         " [--precision P] (--kernel NAME | --all | --bench-test) [--precision-control ...]\n"
         "           [--rounding ...] [--report FILE] [--json] [--repetitions N [--seed S]] [--cpu N] [--time-limit-ms N]\n"
         "           [--progress]\n",
         "The benchmark commands; --all without --precision is \"Benchmark All\", --bench-test is \"Bench Test\".",
         {Precision, Kernel, PrecisionControl, Rounding, Report, Repetitions, RepetitionSeed, Cpu, WorkerTimeLimit},
         {All, {"bench-test", "\"Bench Test\": 121 runs over every list"}, Json, Progress}, TPositionals::None,
         BenchmarkCommand, true},
        {"compare",
         " --precision P --kernel NAME (--versus OTHER | --base-kernels OLD.so --new-kernels NEW.so)\n"
         "          [--rounds N] [--seed S] [--cpu N] [--min-effect PERCENT]\n"
         "          [--confidence C] [--fail-above PERCENT] [--time-limit-ms N] [--json]\n"
         "  compare BASE.json NEW.json [--min-effect PERCENT] [--confidence C] [--fail-above PERCENT] [--json]\n"
         "                                                                           (- for standard input)\n",
         "Is the new code slower? Per timing (Bench1, Bench2): the estimated change in per cent, its confidence\n"
         "interval and a verdict (slower, faster, same or inconclusive) against a band of +-min-effect. Live:\n"
         "--kernel NAME (the base) against --versus OTHER (the new one), timed alternately in this run, round by\n"
         "round. Files: two outputs of benchmark --repetitions N --json, kernel by kernel.",
         {Precision, {"kernel", "NAME", "live: the base, an entry of the precision's selection list"},
          {"versus", "OTHER", "live: the new kernel, an entry of the same list"},
          {"base-kernels", "OLD.so", "live: the base side's library (may be repeated): its kernel NAME is the base",
           nullptr, true},
          {"new-kernels", "NEW.so", "live: the new side's library (may be repeated): its kernel NAME is the new one",
           nullptr, true},
          {"rounds", "N", "live: rounds, each timing both kernels once in a seeded order (20)"},
          {"seed", "S", "live: seed of the order within each round (20261222)"}, Cpu,
          {"min-effect", "PERCENT", "changes within +-PERCENT count as the same (1)"},
          {"confidence", "C", "the confidence of the intervals (0.95)"},
          {"fail-above", "PERCENT", "exit 1 when a timing's interval lies wholly above +PERCENT"}, WorkerTimeLimit},
         {Json}, TPositionals::BaseAndNew, CompareCommand, true},
        {"report",
         " sort|spread|clean FILE [--json] [--output FILE]                   (- for standard input)\n",
         "A saved report with the window's own code: sort, spread or clean (\"Clean Results\").",
         {{"output", "FILE", "write the resulting report (CR LF after every line)"}}, {Json},
         TPositionals::ActionAndFile, ReportCommand},
        {"accuracy",
         " [--precision P] (--kernel NAME | --all) [--points N] [--seed S] [--precision-control ...]\n"
         "           [--rounding ...] [--json] [--time-limit-ms N]\n",
         "Ulp errors of the kernels against GNU MPFR's correctly rounded hypot and atan2.",
         {Precision, Kernel, {"points", "N", "random points per precision (100000)"},
          {"seed", "S", "seed of the random points (20261222)"}, PrecisionControl, Rounding, WorkerTimeLimit},
         {All, Json}, TPositionals::None, AccuracyCommand, true},
        {"check",
         " [--precision P] (--kernel NAME | --all) [--time-limit-ms N] [--json] [--progress]\n",
         "The kernel contract, property by property, with the input that broke it; each probe runs in a child "
         "process,\nso that a kernel that crashes or never returns is reported and the check goes on.",
         {Precision, Kernel,
          {"time-limit-ms", "N", "how long a probe may run before it \"did not return\" (3000)"}},
         {All, Json, Progress}, TPositionals::None, CheckCommand, true},
    };
    return verbs;
}

// "a, b or c", "a, b and c".
std::string WordList(const std::vector<std::string>& words, const char* conjunction)
{
    std::string out;
    for (std::size_t i = 0; i < words.size(); ++i)
        out += (i == 0 ? "" : i + 1 == words.size() ? std::string(" ") + conjunction + " " : ", ") + words[i];
    return out;
}

// The names of the verbs, in table order, and of those with tables.
std::vector<std::string> VerbNames(bool withTablesOnly = false)
{
    std::vector<std::string> names;
    for (const TVerb& v : Verbs())
        if (!withTablesOnly || v.Tables)
            names.push_back(v.Name);
    return names;
}

std::string UsageText()
{
    std::string usage = UsageHead;
    for (const TVerb& v : Verbs())
        usage += std::string("  ") + v.Name + v.Synopsis;
    return usage + UsageFormatNote + WordList(VerbNames(true), "and") + ".\n" + UsageNotes + ExitStatuses;
}

// The bash completion script, from the verb table: verbs, each verb's
// options, the words of the choice options, file names where a file is
// taken, and for --kernel the kernel names of the chosen precision as the
// program itself lists them (with the --kernels libraries already given).
std::string BashCompletion()
{
    std::string verbs, valued = std::string(KernelsOption) + "|" + FormatOption, options;
    std::string choices = std::string("        ") + FormatOption + ") COMPREPLY=($(compgen -W '" + FormatChoices +
                          "' -- \"$cur\")); return ;;\n";
    std::set<std::string> seen;
    for (const TVerb& v : Verbs()) {
        verbs += std::string(verbs.empty() ? "" : " ") + v.Name;
        std::string words = std::string("--help ") + KernelsOption + " " + FormatOption;
        for (const TValued& o : v.Valued) {
            words += std::string(" --") + o.Name;
            if (!seen.insert(o.Name).second)
                continue;
            valued += std::string("|--") + o.Name;
            if (o.Choices)
                choices += std::string("        --") + o.Name + ") COMPREPLY=($(compgen -W '" + o.Choices +
                           "' -- \"$cur\")); return ;;\n";
        }
        for (const TSwitch& o : v.Switches)
            words += std::string(" --") + o.Name;
        options += std::string("        ") + v.Name + ") words='" + words + "' ;;\n";
    }
    return "# bash completion for rect2polar-cli, made by rect2polar-cli --bash-completion from its verb table.\n"
           "_rect2polar_cli_kernel_names()\n"
           "{\n"
           "    # $1: the chosen precision (any case) or empty; then the --kernels options given\n"
           "    local precision=${1,,} name list rest\n"
           "    shift\n"
           "    \"$_rect2polar_cli_program\" \"$@\" kernels 2>/dev/null | while IFS=$'\\t' read -r name list rest; do\n"
           "        [[ -z $precision || ${list,,} == \"$precision\" ]] && printf '%s\\n' \"$name\"\n"
           "    done\n"
           "}\n"
           "\n"
           "_rect2polar_cli()\n"
           "{\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    local verb='' precision='' positionals=0 i word words\n"
           "    local -a libraries=()\n"
           "    _rect2polar_cli_program=${COMP_WORDS[0]}\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        word=${COMP_WORDS[i]}\n"
           "        case $word in\n"
           "            " + valued + ")\n"
           "                [[ $word == --kernels ]] && libraries+=(--kernels \"${COMP_WORDS[i+1]}\")\n"
           "                [[ $word == --precision ]] && precision=${COMP_WORDS[i+1]}\n"
           "                ((i++)) ;;\n"
           "            -*) ;;\n"
           "            *) if [[ -z $verb ]]; then verb=$word; else ((positionals++)); fi ;;\n"
           "        esac\n"
           "    done\n"
           "    case $prev in\n" + choices +
           "        --kernel) COMPREPLY=($(compgen -W \"$(_rect2polar_cli_kernel_names \"$precision\" \"${libraries[@]}\")\" -- \"$cur\")); return ;;\n"
           "        --kernels|--report|--output) COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
           "        " + valued.substr(std::string(KernelsOption).size() + 1) + ") return ;;\n"
           "    esac\n"
           "    if [[ -z $verb ]]; then\n"
           "        COMPREPLY=($(compgen -W '" + verbs + " help --kernels --help --version' -- \"$cur\"))\n"
           "        return\n"
           "    fi\n"
           "    case $verb in\n" + options +
           "        help) COMPREPLY=($(compgen -W '" + verbs + "' -- \"$cur\")); return ;;\n"
           "        *) return ;;\n"
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
           "    elif [[ $verb == report && $positionals == 0 ]]; then\n"
           "        COMPREPLY=($(compgen -W 'sort spread clean' -- \"$cur\"))\n"
           "    elif [[ $verb == report || $verb == compare ]]; then\n"
           "        COMPREPLY=($(compgen -f -- \"$cur\"))\n"
           "    fi\n"
           "}\n"
           "complete -F _rect2polar_cli rect2polar-cli\n";
}

// The CLI11 subcommand of a verb and where its values are stored.
struct TParsedVerb {
    const TVerb* Verb = nullptr;
    CLI::App* App = nullptr;
    std::map<std::string, std::string> Values;
    std::map<std::string, std::vector<std::string>> Lists; // the values of repeated options
    std::vector<std::string> Positional{2};
    std::vector<std::string> Libraries; // --kernels among the verb's options
    std::string Format;                 // --format
};

// "-json" and the like: a '-' and a letter, and not a number ("-inf").
bool LooksLikeShortOption(const std::string& word)
{
    double number;
    return word.size() > 1 && word[0] == '-' && std::isalpha(static_cast<unsigned char>(word[1])) &&
           !ParseReal(word, number);
}

TArguments ArgumentsOf(const TParsedVerb& p)
{
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<std::string>> lists;
    std::set<std::string> switches;
    for (const TValued& v : p.Verb->Valued)
        if (p.App->get_option(std::string("--") + v.Name)->count() > 0) {
            if (v.Repeated) {
                lists[v.Name] = p.Lists.at(v.Name);
                values[v.Name] = p.Lists.at(v.Name).back();
            } else {
                values[v.Name] = p.Values.at(v.Name);
            }
        }
    for (const TSwitch& s : p.Verb->Switches)
        if (p.App->get_option(std::string("--") + s.Name)->count() > 0)
            switches.insert(s.Name);
    if (p.App->get_option(FormatOption)->count() > 0)
        values["format"] = p.Format;
    std::vector<std::string> positionals;
    if (p.Verb->Positionals == TPositionals::Point) {
        // X and Y may begin with '-' (-3, -inf): CLI11 leaves what it does not
        // know to the verb; a "--" word, or a '-' word that is no number, is
        // an unknown option.
        for (const std::string& word : p.App->remaining()) {
            if (word.rfind("--", 0) == 0 || LooksLikeShortOption(word))
                throw EUsage("unknown option " + QuoteForMessage(word));
            positionals.push_back(word);
        }
    } else if (p.Verb->Positionals == TPositionals::ActionAndFile ||
               p.Verb->Positionals == TPositionals::BaseAndNew) {
        const bool action = p.Verb->Positionals == TPositionals::ActionAndFile;
        for (const char* name : {action ? "ACTION" : "BASE", action ? "FILE" : "NEW"}) {
            CLI::Option* o = p.App->get_option(name);
            if (o->count() > 0)
                positionals.push_back(o->as<std::string>());
        }
        if (std::count(positionals.begin(), positionals.end(), StandardInputName) > 1)
            throw EUsage("standard input can be read only once: '-' is given twice");
    }
    return TArguments(std::move(values), std::move(switches), std::move(positionals), std::move(lists));
}

const TVerb* FindVerb(const std::string& name)
{
    for (const TVerb& v : Verbs())
        if (name == v.Name)
            return &v;
    return nullptr;
}

// CLI11's message in the program's style (lower case first, as every other
// message), with the arguments it did not expect quoted one by one.
std::string ParseErrorMessage(const CLI::ParseError& e)
{
    std::string message = e.what();
    if (message.size() > 1 && std::isupper(static_cast<unsigned char>(message[0])) &&
        std::islower(static_cast<unsigned char>(message[1])))
        message[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(message[0])));
    const std::string notExpected = "not expected: ";
    const std::size_t at = message.find(notExpected);
    if (at == std::string::npos)
        return message;
    std::string out = message.substr(0, at + notExpected.size());
    std::istringstream words(message.substr(at + notExpected.size()));
    const char* separator = "";
    for (std::string word; words >> word; separator = " ")
        out += separator + QuoteForMessage(word);
    return out;
}

// Takes the --kernels options before the verb off the front of args, in
// their order.
std::vector<std::string> TakeLeadingLibraries(std::vector<std::string>& args)
{
    const std::string option = KernelsOption;
    std::vector<std::string> libraries;
    std::size_t used = 0;
    while (used < args.size()) {
        if (args[used] == option) {
            if (used + 1 == args.size())
                throw EUsage("missing value: " + option + " needs FILE.so");
            libraries.push_back(args[used + 1]);
            used += 2;
        } else if (args[used].rfind(option + "=", 0) == 0) {
            libraries.push_back(args[used].substr(option.size() + 1));
            used += 1;
        } else {
            break;
        }
    }
    args.erase(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(used));
    if (used > 0 && args.empty())
        throw EUsage("missing value: a VERB after " + option + " FILE.so");
    return libraries;
}

// Loads the libraries before the verb runs; a refused one is a bad argument.
void LoadLibraries(const std::vector<std::string>& libraries)
{
    try {
        LoadKernelLibrariesIsolated(libraries);
    } catch (const EKernelLibraryError& e) {
        throw EUsage(e.what());
    }
}

// The answers that need no verb's parsing: no words, the completion script,
// help, and a first word that is no verb. Empty when a verb is to run; help
// VERB becomes VERB --help.
std::optional<int> AnswerWithoutVerb(std::vector<std::string>& args)
{
    if (args.empty()) {
        std::cout << UsageText();
        return ExitBadArgument;
    }
    if (args[0] == "--bash-completion" && args.size() == 1) {
        std::cout << BashCompletion();
        return ExitSuccess;
    }
    if (args[0] == "help" && args.size() == 1) {
        std::cout << UsageText();
        return ExitSuccess;
    }
    if (args[0] == "help") {
        if (args.size() > 2)
            throw EUsage("help takes one VERB; not expected: " + QuoteForMessage(args[2]));
        args = {args[1], "--help"};
    }
    if (args[0].rfind("-", 0) != 0 && !FindVerb(args[0])) {
        std::vector<std::string> known = VerbNames();
        known.push_back("help");
        throw EUsage("unknown verb " + QuoteForMessage(args[0]) + " (" + WordList(known, "or") + ")");
    }
    return std::nullopt;
}

// One subcommand per verb of the table, its options bound to parsed[i]
// (sized to the table before, so that the bindings stay put).
void AddVerbs(CLI::App& app, std::vector<TParsedVerb>& parsed)
{
    for (std::size_t i = 0; i < Verbs().size(); ++i) {
        const TVerb& verb = Verbs()[i];
        TParsedVerb& p = parsed[i];
        p.Verb = &verb;
        p.App = app.add_subcommand(verb.Name, verb.Summary);
        p.App->footer(ExitStatuses);
        for (const TValued& v : verb.Valued) {
            if (v.Repeated)
                p.App->add_option(std::string("--") + v.Name, p.Lists[v.Name], v.Help)
                    ->type_name(v.Value)
                    ->allow_extra_args(false);
            else
                p.App->add_option(std::string("--") + v.Name, p.Values[v.Name], v.Help)->type_name(v.Value);
        }
        for (const TSwitch& s : verb.Switches)
            p.App->add_flag(std::string("--") + s.Name, s.Help);
        p.App->add_option(FormatOption, p.Format, verb.Tables ? TablesFormatHelp : FormatHelp)->type_name("F");
        // One file per --kernels, so that X and Y of convert stay positionals.
        p.App->add_option(KernelsOption, p.Libraries, KernelsHelp)->type_name("FILE.so")->allow_extra_args(false);
        if (verb.Positionals == TPositionals::Point)
            p.App->allow_extras();
        if (verb.Positionals == TPositionals::ActionAndFile) {
            p.App->add_option("ACTION", p.Positional[0], "sort, spread or clean");
            p.App->add_option("FILE", p.Positional[1], "the saved report; - reads it from standard input");
        }
        if (verb.Positionals == TPositionals::BaseAndNew) {
            p.App->add_option("BASE", p.Positional[0],
                              "the baseline: JSON of benchmark --repetitions N --json; - reads standard input");
            p.App->add_option("NEW", p.Positional[1],
                              "the candidate: JSON of benchmark --repetitions N --json; - reads standard input");
        }
    }
}

// Parses the words; the exit status when they asked for help or the
// version (answered here), empty when a verb is to run.
std::optional<int> ParseWords(CLI::App& app, const std::vector<std::string>& args)
{
    std::vector<std::string> reversed(args.rbegin(), args.rend()); // CLI11 takes its words last first
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        if (app.get_subcommands().empty())
            std::cout << UsageText();
        else
            std::cout << app.help();
        return ExitSuccess;
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << '\n';
        return ExitSuccess;
    } catch (const CLI::ParseError& e) {
        throw EUsage(ParseErrorMessage(e));
    }
    return std::nullopt;
}

// Runs a parsed verb: its output form, the libraries of the command line
// and the verb loaded, the workers' time limit, the context object of JSON.
int RunVerb(const TParsedVerb& p, std::vector<std::string> libraries, const std::vector<std::string>& commandLine)
{
    const TArguments arguments = ArgumentsOf(p);
    const TFormat format = OutputFormat(arguments);
    if ((format == TFormat::Csv || format == TFormat::Markdown) && !p.Verb->Tables)
        throw EUsage(std::string(p.Verb->Name) + " has no " + FormatName(format) +
                     " form; its forms are text and json (csv and markdown are tables of " +
                     WordList(VerbNames(true), "and") + ")");
    libraries.insert(libraries.end(), p.Libraries.begin(), p.Libraries.end());
    // check's own --time-limit-ms bounds its probes; the other verbs' the
    // worker of a loaded kernel, from the library's start-up on.
    if (const auto ms = arguments.Value("time-limit-ms"); ms && std::string(p.Verb->Name) != "check") {
        const int limit = ParseNonNegative("time-limit-ms", *ms, 1);
        SetKernelWorkerTimeLimit(std::chrono::milliseconds(limit));
    }
    LoadLibraries(libraries);
    const TVerbStreams io{std::cin, std::cout, std::cerr, isatty(STDOUT_FILENO) == 1, isatty(STDERR_FILENO) == 1};
    std::optional<TContextRecord> context; // the first object of the JSON output
    if (format == TFormat::Json && VerbWritesContext(p.Verb->Name)) {
        // The libraries of both sides of a live comparison are the run's too.
        std::vector<std::string> used = libraries;
        for (const char* side : {"base-kernels", "new-kernels"})
            for (const std::string& library : arguments.Values(side))
                used.push_back(library);
        context = RunContextOf(p.Verb->Name, arguments, commandLine, used);
    }
    const std::unique_ptr<TWriter> writer = format == TFormat::Json ? MakeJsonWriter(std::cout, std::move(context))
                                            : format == TFormat::Csv      ? MakeCsvWriter(std::cout)
                                            : format == TFormat::Markdown ? MakeMarkdownWriter(std::cout)
                                                                          : MakeTextWriter(std::cout, std::cerr);
    return p.Verb->Command(arguments, *writer, io);
}

int Run(std::vector<std::string> args)
{
    const std::vector<std::string> commandLine = args;
    const std::vector<std::string> libraries = TakeLeadingLibraries(args);
    if (const std::optional<int> answered = AnswerWithoutVerb(args))
        return *answered;
    CLI::App app{"Benchmark and validation of the rectangular-to-polar kernels, without a window.", "rect2polar-cli"};
    app.set_version_flag("--version", std::string("rect2polar-cli ") + R2P_VERSION);
    app.require_subcommand(1, 1);
    app.footer(ExitStatuses);
    std::vector<TParsedVerb> parsed(Verbs().size());
    AddVerbs(app, parsed);
    if (const std::optional<int> answered = ParseWords(app, args))
        return *answered;
    for (const TParsedVerb& p : parsed)
        if (p.App->parsed())
            return RunVerb(p, libraries, commandLine);
    throw EUsage("missing value: a VERB");
}

// Standard output through write(2), with the reason of the first failed
// write kept (a full disk, /dev/full, a closed descriptor): the program then
// says so and exits 4 instead of losing its output silently. After a failure
// every further write fails at once.
class TStandardOutput final : public std::streambuf {
public:
    TStandardOutput() { setp(buffer_, buffer_ + sizeof buffer_); }
    int Error() const { return error_; }

protected:
    int_type overflow(int_type c) override
    {
        if (!Drain())
            return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Drain()
    {
        const char* p = pbase();
        std::size_t left = static_cast<std::size_t>(pptr() - pbase());
        while (left > 0 && error_ == 0) {
            const ssize_t n = write(STDOUT_FILENO, p, left);
            if (n < 0 && errno != EINTR)
                error_ = errno;
            if (n > 0) {
                p += n;
                left -= static_cast<std::size_t>(n);
            }
        }
        setp(buffer_, buffer_ + sizeof buffer_);
        return error_ == 0;
    }

    static constexpr std::size_t BufferBytes = 64 * 1024;
    char buffer_[BufferBytes];
    int error_ = 0;
};

// The message of a failure on one line, after what was already printed; no
// byte of it that a terminal would act on reaches the terminal.
int Refuse(const std::string& message, int status)
{
    std::cout.flush();
    std::cerr << "rect2polar-cli: " << EscapeForMessage(message) << '\n';
    return status;
}
} // namespace

} // namespace r2p

using namespace r2p;

int main(int argc, char** argv)
{
    TStandardOutput output;
    std::streambuf* const terminalOrFile = std::cout.rdbuf(&output);
    int result;
    try {
        result = Run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EUsage& e) {
        result = Refuse(e.what(), ExitBadArgument);
    } catch (const EReportNotWritten& e) {
        result = Refuse(e.what(), ExitReportNotWritten);
    } catch (const EOutputNotWritten&) {
        result = ExitReportNotWritten; // said below
    } catch (const std::exception& e) {
        result = Refuse(e.what(), ExitFailedVerdict);
    }
    std::cout.flush();
    if (output.Error() != 0) {
        std::cerr << "rect2polar-cli: cannot write standard output: " << std::strerror(output.Error()) << '\n';
        result = ExitReportNotWritten;
    }
    std::cout.rdbuf(terminalOrFile);
    // Program end: the data sets the commands built are released.
    ReleaseBenchDataSets();
    return result;
}
