// Text from outside the program (a report line, a command-line word, a file
// name) shown inside a one-line message: never raw control characters, never
// a whole ten-megabyte field.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// How many characters of an offending field or word a message quotes.
inline constexpr std::size_t MessageQuoteLimit = 40;

// The first `limit` characters of the text, each byte outside printable
// ASCII (control characters, DEL, bytes of 0x80 and above) written as \xHH;
// "..." follows when the text was cut.
inline std::string EscapedText(std::string_view text, std::size_t limit = std::string_view::npos)
{
    static constexpr char Hex[] = "0123456789abcdef";
    std::string shown;
    const std::size_t count = text.size() < limit ? text.size() : limit;
    for (std::size_t i = 0; i < count; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            shown += static_cast<char>(c);
        } else {
            shown += "\\x";
            shown += Hex[c >> 4];
            shown += Hex[c & 0xF];
        }
    }
    if (count < text.size())
        shown += "...";
    return shown;
}

// EscapedText between single quotes, at most MessageQuoteLimit characters:
// the way a message quotes what it refuses.
inline std::string QuotedExcerpt(std::string_view text, std::size_t limit = MessageQuoteLimit)
{
    return "'" + EscapedText(text, limit) + "'";
}
