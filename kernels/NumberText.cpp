/*
 * Converts the three floating-point formats to and from text. Decimal conversions go to the C and
 * C++ libraries inside a TScopedX87Masked scope, so the caller's rounding and trap settings do not
 * reach them; raw bits are copied with memcpy or assembled from hexadecimal digits. The parsers
 * accept a text only as a whole and leave the caller's value untouched when they return false.
 */
#include "kernels/NumberText.h"

#include "kernels/X87Primitives.h"
#include "platform/FloatEnvironment.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace r2p {

namespace {
// Library conversions may do x87 arithmetic of their own (an overflowing
// Extended text multiplies huge values): they run with every exception
// masked so that they report a value rather than trap.
template <class T, class F>
bool ParseWith(const std::string& text, T& value, F convert)
{
    // The strto functions skip leading white space, so " 1" would pass without this test. An empty
    // text would pass too, since consuming nothing already reaches its end.
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    TScopedX87Masked masked;
    const char* begin = text.c_str();
    char* end = nullptr;
    const T v = convert(begin, &end);
    // Stopping short of the end rejects trailing characters: "4x" stops after one. Range errors
    // are not consulted, so "1e999" as a double succeeds with infinity.
    if (end != begin + text.size())
        return false;
    value = v;
    return true;
}

// Collects the digits into a 128-bit number split over high and low. The callers allow at most 20
// digits, 80 bits, so nothing is shifted out of high. At least one digit must follow the prefix.
bool ParseHexDigits(const std::string& text, std::size_t maxDigits, uint64_t& high, uint64_t& low)
{
    if (text.size() < 3 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return false;
    const std::string digits = text.substr(2);
    if (digits.size() > maxDigits)
        return false;
    high = low = 0;
    for (char c : digits) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        // The top four bits of low must move into high before low is shifted, or they are lost.
        // For 0x3FFF8000000000000000, high ends as 0x3FFF and low as 0x8000000000000000.
        high = (high << 4) | (low >> 60);
        low = (low << 4) | static_cast<uint64_t>(d);
    }
    return true;
}

template <class T>
std::string Shortest(T value)
{
    TScopedX87Masked masked;
    // Without a format argument to_chars takes the shorter of fixed and scientific notation, so
    // even an Extended value, with at most 21 significant digits plus sign, point and exponent,
    // fits easily.
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}
} // namespace

bool ParseReal(const std::string& text, float& value) { return ParseWith(text, value, std::strtof); }
bool ParseReal(const std::string& text, double& value) { return ParseWith(text, value, std::strtod); }
bool ParseReal(const std::string& text, long double& value) { return ParseWith(text, value, std::strtold); }

// Fewer digits than the format holds fill the low bits: "0x1" is the smallest subnormal, not 1.0.
bool ParseBits(const std::string& text, float& value)
{
    uint64_t high, low;
    if (!ParseHexDigits(text, 8, high, low))
        return false;
    const uint32_t bits = static_cast<uint32_t>(low);
    std::memcpy(&value, &bits, sizeof value);
    return true;
}

bool ParseBits(const std::string& text, double& value)
{
    uint64_t high, low;
    if (!ParseHexDigits(text, 16, high, low))
        return false;
    std::memcpy(&value, &low, sizeof value);
    return true;
}

bool ParseBits(const std::string& text, long double& value)
{
    uint64_t high, low;
    if (!ParseHexDigits(text, 20, high, low))
        return false;
    value = ExtendedFromBits(static_cast<uint16_t>(high) /* sign and exponent */, low);
    return true;
}

std::string BitsText(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", bits);
    return text;
}

std::string BitsText(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llX", static_cast<unsigned long long>(bits));
    return text;
}

// Copies just the ten value bytes, as the rest of a long double is padding with no defined
// content. 1.0 gives 0x3FFF8000000000000000.
std::string BitsText(long double value)
{
    uint64_t significand;
    uint16_t signExponent;
    std::memcpy(&significand, &value, 8);
    std::memcpy(&signExponent, reinterpret_cast<const unsigned char*>(&value) + 8, 2);
    char text[32];
    std::snprintf(text, sizeof text, "0x%04X%016llX", signExponent, static_cast<unsigned long long>(significand));
    return text;
}

std::string ShortestText(float value) { return Shortest(value); }
std::string ShortestText(double value) { return Shortest(value); }
std::string ShortestText(long double value) { return Shortest(value); }

namespace {
std::string Formatted(const char* format, int digits, double value)
{
    TScopedX87Masked masked; // rounding to nearest, nothing trapped
    char text[512]; // "%.*f" of the largest double has 309 digits before the point
    const int n = std::snprintf(text, sizeof text, format, digits, value);
    // snprintf returns the length the full text would have had, so it is clamped to the 511
    // characters actually stored; a negative result, an error, becomes an empty text.
    return n < 0 ? std::string() : std::string(text, std::min(static_cast<std::size_t>(n), sizeof text - 1));
}
} // namespace

std::string FixedText(double value, int decimals) { return Formatted("%.*f", decimals, value); }
std::string SignificantText(double value, int digits) { return Formatted("%.*g", digits, value); }

} // namespace r2p
