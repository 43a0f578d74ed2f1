// The texts made from the verb table: the usage text and the bash completion.
#include "cli/VerbTable.h"

#include <set>
#include <string>

namespace r2p {

namespace {
const char* const UsageHead =
    "usage: rect2polar-cli VERB [options]    rect2polar-cli help [VERB]    rect2polar-cli --version\n"
    "       rect2polar-cli --bash-completion (prints the bash completion script)\n"
    "verbs:\n";
const char* const UsageFormatNote =
    "--format text|json|csv|markdown|junit, among a verb's options, chooses the form of the output (--json is --format\n"
    "json); csv and markdown are tables with a header row, of ";
const char* const UsageNotes =
    "--kernels FILE.so, before the verb or among its options and as often as needed, first loads a kernel\n"
    "library: its kernels join their precisions' lists for every verb; each run of a loaded kernel happens in a\n"
    "worker process, ended after --time-limit-ms N (10000) without progress.\n"
    "VERB --help shows the options of a verb.\n";
} // namespace

std::string UsageText()
{
    std::string usage = UsageHead;
    for (const TVerb& v : Verbs())
        usage += std::string("  ") + v.Name + v.Synopsis;
    return usage + UsageFormatNote + WordList(VerbNames(true), "and") + ";\njunit (JUnit XML, which CI systems read) is a form of " +
           WordList(JunitVerbNames(), "and") + ".\n" + UsageNotes + ExitStatuses;
}

// The bash completion script, from the verb table: verbs, each verb's
// options, the words of the choice options, file names where a file is
// taken, and for --kernel the kernel names of the chosen precision as the
// program itself lists them (with the --kernels libraries already given).
std::string BashCompletion()
{
    std::string verbs, valued = std::string(KernelsOption) + "|" + FormatOption, options;
    std::string files = KernelsOption;
    auto choiceCase = [](const std::string& option, TOptionKind kind) {
        std::string words;
        for (const std::string& w : ChoicesOf(kind))
            words += (words.empty() ? "" : " ") + w;
        return "        " + option + ") COMPREPLY=($(compgen -W '" + words + "' -- \"$cur\")); return ;;\n";
    };
    std::string choices = choiceCase(FormatOption, TOptionKind::Format);
    std::set<std::string> seen;
    for (const TVerb& v : Verbs()) {
        verbs += std::string(verbs.empty() ? "" : " ") + v.Name;
        std::string words = std::string("--help ") + KernelsOption + " " + FormatOption;
        for (const TValued& o : v.Valued) {
            words += std::string(" --") + o.Name;
            if (!seen.insert(o.Name).second)
                continue;
            valued += std::string("|--") + o.Name;
            if (!ChoicesOf(o.Kind).empty())
                choices += choiceCase(std::string("--") + o.Name, o.Kind);
            if (o.Kind == TOptionKind::File)
                files += std::string("|--") + o.Name;
        }
        for (const TSwitch& o : v.Switches)
            words += std::string(" --") + o.Name;
        options += std::string("        ") + v.Name + ") words='" + words + "' ;;\n";
    }
    return "# bash completion for rect2polar-cli, made by rect2polar-cli --bash-completion from its verb table.\n"
           "# The kernel names come from the program being completed; where that word names no program\n"
           "# (rect2polar-cli not on PATH), from the program of the build tree this script lies in\n"
           "# (build/cli/completions/ beside build/rect2polar-cli).\n"
           "_rect2polar_cli_beside=${BASH_SOURCE[0]%/*}/../../rect2polar-cli\n"
           "[[ $_rect2polar_cli_beside == /* ]] || _rect2polar_cli_beside=$PWD/$_rect2polar_cli_beside\n"
           "\n"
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
           "    _rect2polar_cli_program=${COMP_WORDS[0]/#\\~/$HOME}\n"
           "    if ! type -P -- \"$_rect2polar_cli_program\" >/dev/null && [[ -x $_rect2polar_cli_beside ]]; then\n"
           "        _rect2polar_cli_program=$_rect2polar_cli_beside\n"
           "    fi\n"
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
           "        " + files + ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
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

} // namespace r2p
