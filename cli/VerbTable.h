// The verb table of rect2polar-cli: each verb's name, usage lines, options
// and function. The parser (CommandLine.cpp), --help, the usage text and
// the bash completion (HelpTexts.cpp) are all made from it.
#pragma once

#include "cli/Commands.h"

#include <string>
#include <vector>

namespace r2p {

// An option that takes a value: its kind (cli/Arguments.h) parses it and
// says what is wrong with a bad one; the default, where the option has one,
// is parsed by the same kind, and --help shows it after the help text.
struct TValued {
    const char* Name;
    TOptionKind Kind;
    const char* Value; // the value's name in the help: N, FILE
    const char* Help;
    std::string Default = {};
    int Low = 0, High = MaxWholeOption; // the range of the Milliseconds and Count kinds
    bool Repeated = false;              // may be given more than once; each value is kept, in order
};
// The help of an option with its default: "the pause ... (250 ms)".
std::string HelpWithDefault(const TValued& option);
// An option without a value.
struct TSwitch {
    const char* Name;
    const char* Help;
};
// The words of a verb that are no options.
// ActionAndFiles: an optional action word and its files (accuracy merge FILE...).
enum class TPositionals { None, Point, ActionAndFile, BaseAndNew, ActionAndFiles };
using TPlanner = TPlannedRun (*)(const TArguments&);

struct TVerb {
    const char* Name;
    const char* Synopsis; // its lines of the usage text, after the name
    const char* Summary;
    std::vector<TValued> Valued;
    std::vector<TSwitch> Switches;
    TPositionals Positionals;
    TPlanner Plan;
    bool Tables = false; // has the tabular forms, --format csv and markdown
    bool Junit = false;  // has the JUnit XML form, --format junit
};

// The options every verb takes besides its own.
inline constexpr const char* KernelsOption = "--kernels";
extern const char* const KernelsHelp;
// --format, an option of every verb; the verbs with tables take csv and markdown too.
inline constexpr const char* FormatOption = "--format";
extern const char* const FormatHelp;
extern const char* const TablesFormatHelp;
// The help of --format for a verb: its forms.
std::string FormatHelpOf(const TVerb& verb);
// The forms a verb writes, "text", "json", ... in the order of TFormat.
std::vector<std::string> FormsOf(const TVerb& verb);

// The exit statuses, the footer of every help text.
extern const char* const ExitStatuses;

const std::vector<TVerb>& Verbs();
const TVerb* FindVerb(const std::string& name);
// "a, b or c", "a, b and c".
std::string WordList(const std::vector<std::string>& words, const char* conjunction);
// The names of the verbs, in table order, and of those with tables.
std::vector<std::string> VerbNames(bool withTablesOnly = false);
// The names of the verbs with the JUnit form, in table order.
std::vector<std::string> JunitVerbNames();

// The usage text: the head lines, each verb's synopsis from the verb table,
// then the notes on the options every verb takes.
std::string UsageText();
// The bash completion script, from the verb table.
std::string BashCompletion();

} // namespace r2p
