// Quoting of user-given text inside one-line messages: what reaches a
// terminal or a log is printable ASCII only, and a long token is cut.
#pragma once

#include <cstddef>
#include <string>

namespace r2p {

namespace detail {
inline void AppendEscaped(std::string& out, unsigned char c)
{
    static const char Hex[] = "0123456789ABCDEF";
    switch (c) {
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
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
} // namespace detail

// The text with tab, line feed and carriage return shown as \t, \n and \r
// and every other byte outside printable ASCII (control characters, DEL and
// the bytes of non-ASCII characters) as \xHH: safe to print on one line.
inline std::string EscapeForMessage(const std::string& text)
{
    std::string out;
    for (char c : text)
        detail::AppendEscaped(out, static_cast<unsigned char>(c));
    return out;
}

// The text in single quotes, at most maxChars bytes of it, followed by "..."
// when it was cut; escaped as EscapeForMessage does, and a quote or
// backslash in the text preceded by a backslash.
inline std::string QuoteForMessage(const std::string& text, std::size_t maxChars = 40)
{
    std::string out = "'";
    const std::size_t shown = text.size() < maxChars ? text.size() : maxChars;
    for (std::size_t i = 0; i < shown; ++i) {
        const char c = text[i];
        if (c == '\'' || c == '\\')
            out += '\\';
        detail::AppendEscaped(out, static_cast<unsigned char>(c));
    }
    out += '\'';
    if (shown < text.size())
        out += "...";
    return out;
}

} // namespace r2p
