// Quoting of user-given text inside one-line messages: what reaches a
// terminal or a log is printable ASCII only, and a long token is cut.
#pragma once

#include <cstddef>
#include <string>

// The text in single quotes, at most maxChars bytes of it, followed by "..."
// when it was cut. Tab, line feed and carriage return show as \t, \n and \r;
// every other byte outside printable ASCII (control characters, DEL and the
// bytes of non-ASCII characters) shows as \xHH; a quote or backslash in the
// text is preceded by a backslash.
inline std::string QuoteForMessage(const std::string& text, std::size_t maxChars = 40)
{
    static const char Hex[] = "0123456789ABCDEF";
    std::string out = "'";
    const std::size_t shown = text.size() < maxChars ? text.size() : maxChars;
    for (std::size_t i = 0; i < shown; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\'': out += "\\'"; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || c >= 0x7F) {
                out += "\\x";
                out += Hex[c >> 4];
                out += Hex[c & 0xF];
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '\'';
    if (shown < text.size())
        out += "...";
    return out;
}
