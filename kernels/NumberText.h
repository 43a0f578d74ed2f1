// Text forms of the three floating-point formats: parsing of decimal and
// hexadecimal text and of raw bits, exact bit strings, and the shortest
// decimal that reads back to the same value.
#pragma once

#include "kernels/X87Primitives.h" // ExtendedFromBits

#include <string>

// Decimal or C99 hexadecimal floating-point text, "inf", "-inf" or "nan",
// rounded to nearest into the format. False when the text is not a number.
bool ParseReal(const std::string& text, float& value);
bool ParseReal(const std::string& text, double& value);
bool ParseReal(const std::string& text, long double& value);

// "0x" followed by at most 8, 16 or 20 hexadecimal digits: the raw bits of
// the format (Extended: sign and exponent, then the 64-bit significand).
bool ParseBits(const std::string& text, float& value);
bool ParseBits(const std::string& text, double& value);
bool ParseBits(const std::string& text, long double& value);

// "0x" and the bits in upper-case hexadecimal: 8, 16 or 20 digits.
std::string BitsText(float value);
std::string BitsText(double value);
std::string BitsText(long double value);

// Shortest decimal text that reads back to the same value.
std::string ShortestText(float value);
std::string ShortestText(double value);
std::string ShortestText(long double value);
