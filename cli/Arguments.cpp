#include "cli/Arguments.h"

#include <cstdlib>

TArguments::TArguments(const std::vector<std::string>& args, const std::set<std::string>& valued,
                       const std::set<std::string>& switches)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0) {
            positionals_.push_back(a);
            continue;
        }
        const std::string name = a.substr(2);
        if (valued.count(name)) {
            if (i + 1 >= args.size())
                throw EUsage("missing value for --" + name);
            values_[name] = args[++i];
        } else if (switches.count(name)) {
            switches_.insert(name);
        } else {
            throw EUsage("unknown option --" + name);
        }
    }
}

bool TArguments::Has(const std::string& name) const { return switches_.count(name) || values_.count(name); }

std::optional<std::string> TArguments::Value(const std::string& name) const
{
    const auto it = values_.find(name);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

TPrecision ParsePrecision(const std::string& text)
{
    if (text == "extended") return TPrecision::Extended;
    if (text == "double") return TPrecision::Double;
    if (text == "single") return TPrecision::Single;
    throw EUsage("unknown precision '" + text + "' (extended, double or single)");
}

TControlChoice ParseControlChoice(const TArguments& args)
{
    TControlChoice choice;
    if (const auto pc = args.Value("precision-control")) {
        if (*pc == "single") choice.PrecisionItem = 0;
        else if (*pc == "double") choice.PrecisionItem = 1;
        else if (*pc == "extended") choice.PrecisionItem = 2;
        else throw EUsage("unknown precision control '" + *pc + "' (single, double or extended)");
    }
    if (const auto rc = args.Value("rounding")) {
        if (*rc == "nearest") choice.RoundingItem = 0;
        else if (*rc == "down") choice.RoundingItem = 1;
        else if (*rc == "up") choice.RoundingItem = 2;
        else if (*rc == "truncate") choice.RoundingItem = 3;
        else throw EUsage("unknown rounding '" + *rc + "' (nearest, down, up or truncate)");
    }
    return choice;
}

int ParseNonNegative(const std::string& name, const std::string& text)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < 0 || v > 1000000000L)
        throw EUsage("bad value '" + text + "' for --" + name);
    return static_cast<int>(v);
}
