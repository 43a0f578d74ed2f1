// Text forms of the three floating-point formats: parsing of decimal and
// hexadecimal text and of raw bits, exact bit strings, the shortest decimal
// that reads back to the same value, and the decimals of figures shown to
// the user.
#pragma once

#include "kernels/X87Primitives.h" // ExtendedFromBits

#include <string>

namespace r2p {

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

// The decimal text of a figure, as printf's "%.*f" (FixedText: that many
// digits after the point) and "%.*g" (SignificantText: that many significant
// digits, trailing zeros dropped; 6 is how an output stream writes a double)
// give it, always rounded to nearest. glibc's printf rounds its decimals by
// the x87 rounding control, which the user's --rounding or rounding list
// changes for the whole thread: every text, JSON and chart number the
// programs print is formatted here so that it does not follow that choice.
std::string FixedText(double value, int decimals);
std::string SignificantText(double value, int digits);

} // namespace r2p
