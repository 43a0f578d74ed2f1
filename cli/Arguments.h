// What a verb was given on the command line, once CLI11 has parsed it, and
// the checks of option values shared by the verbs.
#pragma once

#include "kernels/Catalogue.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace r2p {

// A bad argument: exit status 2, the message on one line.
class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A report that could not be written (--report, --output): exit status 4.
class EReportNotWritten : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Standard output could not be written (a full disk, /dev/full): exit
// status 4, with the system's reason, which the program's output buffer keeps.
class EOutputNotWritten : public std::runtime_error {
public:
    EOutputNotWritten() : std::runtime_error("cannot write standard output") {}
};

// The exit statuses of rect2polar-cli.
inline constexpr int ExitSuccess = 0;
inline constexpr int ExitFailedVerdict = 1;
inline constexpr int ExitBadArgument = 2;
inline constexpr int ExitTrapped = 3;
inline constexpr int ExitReportNotWritten = 4; // also standard output
// A verb that SIGINT, SIGTERM or SIGHUP stopped: 128 + the signal (130, 143,
// 129), as a shell reports a program the signal ended (InterruptedExit).

class TArguments {
public:
    TArguments() = default;
    TArguments(std::map<std::string, std::string> values, std::set<std::string> switches,
               std::vector<std::string> positionals, std::map<std::string, std::vector<std::string>> lists = {})
        : values_(std::move(values)), switches_(std::move(switches)), positionals_(std::move(positionals)),
          lists_(std::move(lists))
    {
    }
    bool Has(const std::string& name) const { return switches_.count(name) || values_.count(name); }
    // The last value of an option (of a repeated one too).
    std::optional<std::string> Value(const std::string& name) const;
    // Every value of a repeated option, in order; empty when it was not given.
    std::vector<std::string> Values(const std::string& name) const
    {
        const auto found = lists_.find(name);
        return found == lists_.end() ? std::vector<std::string>{} : found->second;
    }
    const std::vector<std::string>& Positionals() const { return positionals_; }

private:
    std::map<std::string, std::string> values_;
    std::set<std::string> switches_;
    std::vector<std::string> positionals_;
    std::map<std::string, std::vector<std::string>> lists_;
};

// --format F, the form of the output; --json is the short form of --format json.
enum class TFormat { Text, Json, Csv, Markdown };
inline constexpr TFormat AllFormats[] = {TFormat::Text, TFormat::Json, TFormat::Csv, TFormat::Markdown};
const char* FormatName(TFormat format); // "text", "json", "csv", "markdown"
// The form the arguments ask for: --format's word (in any case) or --json;
// given both, they must name the same form.
TFormat OutputFormat(const TArguments& args);

// The choices of --precision, --precision-control, --rounding and the report
// actions are taken in any case: "Double" as the output prints it.
std::string LowerCase(std::string text);

TPrecision ParsePrecision(const std::string& text);
// The list item of a kernel name in a precision's list. A name that is not
// there is refused with the lists that have it and the valid names.
int ParseKernelItem(TPrecision precision, const std::string& name);
// Applies --precision-control and --rounding through SetX87Precision and
// SetX87Rounding; returns the precision and rounding list indices chosen.
struct TControlChoice {
    int PrecisionItem = 2;
    int RoundingItem = 0;
};
TControlChoice ParseControlChoice(const TArguments& args);
// A whole number from low to high for --name; a bad value is refused with
// the valid range.
inline constexpr int MaxWholeOption = 1000000000;
int ParseNonNegative(const std::string& name, const std::string& text, int low = 0, int high = MaxWholeOption);
// A finite number from low to high for --name; a bad value is refused with
// the valid range, which range words ("greater than 0 and at most 1").
double ParseRealOption(const std::string& name, const std::string& text, double low, double high, const char* range);

// A file name in a message: whole, quoted and escaped as QuoteForMessage
// does; "-" is standard input.
inline constexpr const char* StandardInputName = "-";
std::string FileNameForMessage(const std::string& path);
// Reads the whole of standard input (a file named "-"), at most limit bytes:
// false when it holds more. The command line names it once at most.
bool ReadStandardInput(std::string& text, std::size_t limit);
// The seed of the verbs that draw an order or points from one.
inline constexpr uint64_t DefaultSeed = 20261222;
// --seed S: a whole number from 0 to 2^64 - 1.
uint64_t ParseSeed(const std::string& text);

} // namespace r2p
