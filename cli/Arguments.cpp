#include "cli/Arguments.h"

#include "kernels/QuoteForMessage.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace r2p {

std::optional<std::string> TArguments::Value(const std::string& name) const
{
    const auto it = values_.find(name);
    if (it == values_.end())
        return std::nullopt;
    return it->second;
}

std::string LowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

TPrecision ParsePrecision(const std::string& given)
{
    const std::string text = LowerCase(given);
    if (text == "extended") return TPrecision::Extended;
    if (text == "double") return TPrecision::Double;
    if (text == "single") return TPrecision::Single;
    throw EUsage("unknown precision " + QuoteForMessage(given) + " (extended, double or single)");
}

const char* FormatName(TFormat format)
{
    switch (format) {
    case TFormat::Json: return "json";
    case TFormat::Csv: return "csv";
    case TFormat::Markdown: return "markdown";
    case TFormat::Text: break;
    }
    return "text";
}

TFormat OutputFormat(const TArguments& args)
{
    const auto given = args.Value("format");
    if (!given)
        return args.Has("json") ? TFormat::Json : TFormat::Text;
    const auto named = std::find_if(std::begin(AllFormats), std::end(AllFormats),
                                    [&](TFormat f) { return LowerCase(*given) == FormatName(f); });
    if (named == std::end(AllFormats))
        throw EUsage("unknown format " + QuoteForMessage(*given) + " (text, json, csv or markdown)");
    if (args.Has("json") && *named != TFormat::Json)
        throw EUsage(std::string("give either --json or --format ") + FormatName(*named) + ", not both");
    return *named;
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
    if (const auto given = args.Value("precision-control")) {
        const std::string pc = LowerCase(*given);
        if (pc == "single") choice.PrecisionItem = 0;
        else if (pc == "double") choice.PrecisionItem = 1;
        else if (pc == "extended") choice.PrecisionItem = 2;
        else throw EUsage("unknown precision control " + QuoteForMessage(*given) + " (single, double or extended)");
    }
    if (const auto given = args.Value("rounding")) {
        const std::string rc = LowerCase(*given);
        if (rc == "nearest") choice.RoundingItem = 0;
        else if (rc == "down") choice.RoundingItem = 1;
        else if (rc == "up") choice.RoundingItem = 2;
        else if (rc == "truncate") choice.RoundingItem = 3;
        else throw EUsage("unknown rounding " + QuoteForMessage(*given) + " (nearest, down, up or truncate)");
    }
    return choice;
}

int ParseNonNegative(const std::string& name, const std::string& text, int low, int high)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])) || *end != '\0' || errno == ERANGE ||
        v < low || v > high)
        throw EUsage("bad value " + QuoteForMessage(text) + " for --" + name + " (a whole number from " +
                     std::to_string(low) + " to " + std::to_string(high) + ")");
    return static_cast<int>(v);
}

double ParseRealOption(const std::string& name, const std::string& text, double low, double high, const char* range)
{
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(v) || v < low || v > high)
        throw EUsage("bad value " + QuoteForMessage(text) + " for --" + name + " (" + range + ")");
    return v;
}

std::string FileNameForMessage(const std::string& path)
{
    if (path == StandardInputName)
        return "standard input";
    return QuoteForMessage(path, path.size());
}

bool ReadStandardInput(std::string& text, std::size_t limit)
{
    text.assign(limit + 1, '\0');
    std::cin.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (std::cin.bad())
        throw EUsage(std::string("cannot read standard input: ") + std::strerror(errno));
    text.resize(static_cast<std::size_t>(std::cin.gcount()));
    return text.size() <= limit;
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

} // namespace r2p
