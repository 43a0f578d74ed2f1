#include "cli/Arguments.h"

#include "kernels/QuoteForMessage.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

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
    throw EUsage("unknown precision " + QuoteForMessage(text) + " (extended, double or single)");
}

int ParseKernelItem(TPrecision precision, const std::string& name)
{
    const int item = CatalogueIndex(precision, name);
    if (item >= 0)
        return item;
    std::string elsewhere;
    for (TPrecision other : AllPrecisions)
        if (other != precision && CatalogueIndex(other, name) >= 0)
            elsewhere += std::string(elsewhere.empty() ? "" : " and ") + PrecisionText(other);
    std::string valid;
    for (const char* entry : CatalogueNames(precision))
        valid += std::string(valid.empty() ? "" : ", ") + entry;
    std::string message = "unknown kernel " + QuoteForMessage(name);
    if (!elsewhere.empty())
        message += std::string(" for ") + PrecisionText(precision) + " (it is a " + elsewhere + " kernel)";
    throw EUsage(message + "; " + PrecisionText(precision) + " kernels: " + valid);
}

TControlChoice ParseControlChoice(const TArguments& args)
{
    TControlChoice choice;
    if (const auto pc = args.Value("precision-control")) {
        if (*pc == "single") choice.PrecisionItem = 0;
        else if (*pc == "double") choice.PrecisionItem = 1;
        else if (*pc == "extended") choice.PrecisionItem = 2;
        else throw EUsage("unknown precision control " + QuoteForMessage(*pc) + " (single, double or extended)");
    }
    if (const auto rc = args.Value("rounding")) {
        if (*rc == "nearest") choice.RoundingItem = 0;
        else if (*rc == "down") choice.RoundingItem = 1;
        else if (*rc == "up") choice.RoundingItem = 2;
        else if (*rc == "truncate") choice.RoundingItem = 3;
        else throw EUsage("unknown rounding " + QuoteForMessage(*rc) + " (nearest, down, up or truncate)");
    }
    return choice;
}

int ParseNonNegative(const std::string& name, const std::string& text)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < 0 || v > 1000000000L)
        throw EUsage("bad value " + QuoteForMessage(text) + " for --" + name);
    return static_cast<int>(v);
}

uint64_t ParseSeed(const std::string& text)
{
    char* end = nullptr;
    errno = 0;
    const uint64_t seed = std::strtoull(text.c_str(), &end, 10);
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end != '\0' || errno == ERANGE)
        throw EUsage("bad value " + QuoteForMessage(text) + " for --seed (a whole number from 0 to 2^64 - 1)");
    return seed;
}
