// A small parser for the command-line verbs: "--name value" options, "--flag"
// switches and positional values (which may begin with a single '-').
#pragma once

#include "kernels/Catalogue.h"

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

class EUsage : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TArguments {
public:
    // valued: options that take a value; switches: options that do not.
    TArguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
               const std::set<std::string>& switches);
    bool Has(const std::string& name) const;
    std::optional<std::string> Value(const std::string& name) const;
    const std::vector<std::string>& Positionals() const { return positionals_; }

private:
    std::map<std::string, std::string> values_;
    std::set<std::string> switches_;
    std::vector<std::string> positionals_;
};

TPrecision ParsePrecision(const std::string& text);
// Applies --precision-control and --rounding through SetX87Precision and
// SetX87Rounding; returns the precision and rounding list indices chosen.
struct TControlChoice {
    int PrecisionItem = 2;
    int RoundingItem = 0;
};
TControlChoice ParseControlChoice(const TArguments& args);
int ParseNonNegative(const std::string& name, const std::string& text);
