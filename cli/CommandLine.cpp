// rect2polar-cli's command line: CLI11 parses the words into the verb's
// arguments after the verb table; the verb runs on the streams it is given,
// and every failure becomes its exit status and one line on standard error.
#include "cli/CommandLine.h"
#include "cli/RunContext.h"
#include "cli/VerbTable.h"

#include "isolation/KernelWorker.h"
#include "kernels/KernelLibrary.h"
#include "kernels/NumberText.h"
#include "kernels/QuoteForMessage.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace r2p {

namespace {
// The CLI11 subcommand of a verb and where its values are stored.
struct TParsedVerb {
    const TVerb* Verb = nullptr;
    CLI::App* App = nullptr;
    std::map<std::string, std::string> Values;
    std::map<std::string, std::vector<std::string>> Lists; // the values of repeated options
    std::vector<std::string> Positional{2};
    std::vector<std::string> Words;     // the words of TPositionals::ActionAndFiles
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

// The verb's arguments: each option's value parsed by its kind, or its
// default; a bad value is refused here, before anything runs. afterDashes:
// the words after "--", which are positionals whatever they look like.
TArguments ArgumentsOf(const TParsedVerb& p, const std::vector<std::string>& afterDashes)
{
    std::map<std::string, std::string> values;
    std::map<std::string, std::vector<std::string>> lists;
    std::map<std::string, TOptionValue> parsed;
    std::set<std::string> switches;
    for (const TValued& v : p.Verb->Valued) {
        auto parse = [&](const std::string& text) { return ParseOptionValue(v.Kind, v.Name, text, v.Low, v.High); };
        if (p.App->get_option(std::string("--") + v.Name)->count() > 0) {
            if (v.Repeated) {
                lists[v.Name] = p.Lists.at(v.Name);
                values[v.Name] = p.Lists.at(v.Name).back();
                for (const std::string& text : lists[v.Name])
                    parsed[v.Name] = parse(text);
            } else {
                values[v.Name] = p.Values.at(v.Name);
                parsed[v.Name] = parse(values[v.Name]);
            }
        } else if (!v.Default.empty()) {
            parsed[v.Name] = parse(v.Default);
        }
    }
    for (const TSwitch& s : p.Verb->Switches)
        if (p.App->get_option(std::string("--") + s.Name)->count() > 0)
            switches.insert(s.Name);
    if (p.App->get_option(FormatOption)->count() > 0) {
        values["format"] = p.Format;
        parsed["format"] = ParseOptionValue(TOptionKind::Format, "format", p.Format);
    }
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
        positionals.insert(positionals.end(), afterDashes.begin(), afterDashes.end());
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
    } else if (p.Verb->Positionals == TPositionals::ActionAndFiles) {
        positionals = p.Words;
        positionals.insert(positionals.end(), afterDashes.begin(), afterDashes.end());
    }
    return TArguments(std::move(values), std::move(switches), std::move(positionals), std::move(lists),
                      std::move(parsed));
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
void LoadLibraries(TCatalogue& catalogue, const std::vector<std::string>& libraries)
{
    try {
        LoadKernelLibrariesIsolated(catalogue, libraries);
    } catch (const EKernelLibraryError& e) {
        throw EUsage(e.what());
    }
}

// The answers that need no verb's parsing: no words, the completion script,
// help, and a first word that is no verb. Empty when a verb is to run; help
// VERB becomes VERB --help.
std::optional<int> AnswerWithoutVerb(std::vector<std::string>& args, std::ostream& out)
{
    if (args.empty()) {
        out << UsageText();
        return ExitBadArgument;
    }
    if (args[0] == "--bash-completion" && args.size() == 1) {
        out << BashCompletion();
        return ExitSuccess;
    }
    if (args[0] == "help" && args.size() == 1) {
        out << UsageText();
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
                p.App->add_option(std::string("--") + v.Name, p.Lists[v.Name], HelpWithDefault(v))
                    ->type_name(v.Value)
                    ->allow_extra_args(false);
            else
                p.App->add_option(std::string("--") + v.Name, p.Values[v.Name], HelpWithDefault(v))->type_name(v.Value);
        }
        for (const TSwitch& s : verb.Switches)
            p.App->add_flag(std::string("--") + s.Name, s.Help);
        p.App->add_option(FormatOption, p.Format, FormatHelpOf(verb))->type_name("F");
        // One file per --kernels, so that X and Y of convert stay positionals.
        p.App->add_option(KernelsOption, p.Libraries, KernelsHelp)->type_name("FILE.so")->allow_extra_args(false);
        if (verb.Positionals == TPositionals::Point)
            p.App->allow_extras();
        if (verb.Positionals == TPositionals::ActionAndFile) {
            p.App->add_option("ACTION", p.Positional[0], "sort, spread or clean");
            p.App->add_option("FILE", p.Positional[1], "the saved report; - reads it from standard input");
        }
        if (verb.Positionals == TPositionals::ActionAndFiles)
            p.App->add_option("WORDS", p.Words, "merge FILE...: the JSON outputs of runs to combine");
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
std::optional<int> ParseWords(CLI::App& app, const std::vector<std::string>& args, std::ostream& out)
{
    std::vector<std::string> reversed(args.rbegin(), args.rend()); // CLI11 takes its words last first
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        if (app.get_subcommands().empty())
            out << UsageText();
        else
            out << app.help();
        return ExitSuccess;
    } catch (const CLI::CallForVersion& e) {
        out << e.what() << '\n';
        return ExitSuccess;
    } catch (const CLI::ParseError& e) {
        throw EUsage(ParseErrorMessage(e));
    }
    return std::nullopt;
}

// Runs a parsed verb: its output form and plan, the libraries of the
// command line and the verb loaded, the workers' time limit, the context
// object of JSON.
int RunVerb(const TParsedVerb& p, std::vector<std::string> libraries, const std::vector<std::string>& commandLine,
           const std::vector<std::string>& afterDashes, const TVerbStreams& io, bool planOnly)
{
    const TArguments arguments = ArgumentsOf(p, afterDashes);
    const TFormat format = OutputFormat(arguments);
    if ((format == TFormat::Csv || format == TFormat::Markdown) && !p.Verb->Tables)
        throw EUsage(std::string(p.Verb->Name) + " has no " + FormatName(format) + " form; its forms are " +
                     WordList(FormsOf(*p.Verb), "and") + " (csv and markdown are tables of " +
                     WordList(VerbNames(true), "and") + ")");
    if (format == TFormat::Junit && !p.Verb->Junit)
        throw EUsage(std::string(p.Verb->Name) + " has no junit form; its forms are " +
                     WordList(FormsOf(*p.Verb), "and") + " (junit is the form of " +
                     WordList(JunitVerbNames(), "and") + ")");
    // The verb's plan: what it was asked is refused here when it is not one
    // thing to do, before any library is loaded.
    const TPlannedRun run = p.Verb->Plan(arguments);
    if (planOnly)
        return ExitSuccess;
    libraries.insert(libraries.end(), p.Libraries.begin(), p.Libraries.end());
    // check's own --time-limit-ms bounds its probes; the other verbs' the
    // worker of a loaded kernel, from the library's start-up on.
    if (const auto ms = arguments.Parsed<int>("time-limit-ms"); ms && std::string(p.Verb->Name) != "check")
        SetKernelWorkerTimeLimit(std::chrono::milliseconds(*ms));
    // The run's lists: the built-in kernels and the libraries' kernels.
    TCatalogue kernels;
    LoadLibraries(kernels, libraries);
    std::optional<TContextRecord> context; // the first object of the JSON output
    if (format == TFormat::Json && VerbWritesContext(p.Verb->Name)) {
        // The libraries of both sides of a live comparison are the run's too.
        std::vector<std::string> used = libraries;
        for (const char* side : {"base-kernels", "new-kernels"})
            for (const std::string& library : arguments.Values(side))
                used.push_back(library);
        context = RunContextOf(p.Verb->Name, arguments, commandLine, used);
    }
    const std::unique_ptr<TWriter> writer =
        format == TFormat::Json       ? MakeJsonWriter(io.Out, std::move(context))
        : format == TFormat::Csv      ? MakeCsvWriter(io.Out)
        : format == TFormat::Markdown ? MakeMarkdownWriter(io.Out)
        : format == TFormat::Junit    ? MakeJunitWriter(io.Out, std::string("rect2polar-cli ") + p.Verb->Name)
                                      : MakeTextWriter(io.Out, io.Err);
    const int status = run(*writer, io, kernels);
    writer->End();
    return status;
}

int Run(std::vector<std::string> args, const TVerbStreams& io, bool planOnly)
{
    const std::vector<std::string> commandLine = args;
    const std::vector<std::string> libraries = TakeLeadingLibraries(args);
    if (const std::optional<int> answered = AnswerWithoutVerb(args, io.Out))
        return *answered;
    // "--" ends the options. CLI11 gives the words after it to the verbs
    // with named positionals; convert's X and Y are taken here.
    std::vector<std::string> afterDashes;
    if (const TVerb* verb = FindVerb(args[0]); verb && verb->Positionals == TPositionals::Point) {
        const auto dashes = std::find(args.begin() + 1, args.end(), "--");
        if (dashes != args.end()) {
            afterDashes.assign(dashes + 1, args.end());
            args.erase(dashes, args.end());
        }
    }
    CLI::App app{"Benchmark and validation of the rectangular-to-polar kernels, without a window.", "rect2polar-cli"};
    app.set_version_flag("--version", std::string("rect2polar-cli ") + R2P_VERSION);
    app.require_subcommand(1, 1);
    app.footer(ExitStatuses);
    std::vector<TParsedVerb> parsed(Verbs().size());
    AddVerbs(app, parsed);
    if (const std::optional<int> answered = ParseWords(app, args, io.Out))
        return *answered;
    for (const TParsedVerb& p : parsed)
        if (p.App->parsed())
            return RunVerb(p, libraries, commandLine, afterDashes, io, planOnly);
    throw EUsage("missing value: a VERB");
}

// The message of a failure on one line, after what was already printed; no
// byte of it that a terminal would act on reaches the terminal.
int Refuse(const TVerbStreams& io, const std::string& message, int status)
{
    io.Out.flush();
    io.Err << "rect2polar-cli: " << EscapeForMessage(message) << '\n';
    return status;
}
} // namespace

int RunCommandLine(const std::vector<std::string>& args, const TVerbStreams& io, bool planOnly)
{
    try {
        return Run(args, io, planOnly);
    } catch (const EUsage& e) {
        return Refuse(io, e.what(), ExitBadArgument);
    } catch (const EReportNotWritten& e) {
        return Refuse(io, e.what(), ExitReportNotWritten);
    } catch (const EOutputNotWritten&) {
        return ExitReportNotWritten; // said by the caller, who knows the reason
    } catch (const std::exception& e) {
        return Refuse(io, e.what(), ExitFailedVerdict);
    }
}

} // namespace r2p
