/*
 * Turns lines of text into raw input records and a record back into a line. ReadPointsFile loads
 * the whole file and passes it to ParsePoints, which splits each line with Fields, converts both
 * numbers with ParseReal in the chosen precision and packs them with RecordOf. An unreadable file
 * or a bad line ends the parse with EPointsFileError, so no partial list is returned.
 */
#include "kernels/PointsFile.h"

#include "kernels/NumberText.h"
#include "kernels/PrecisionTraits.h"
#include "kernels/QuoteForMessage.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace r2p {

namespace {
// The line's first two fields, split at blanks and commas, after the
// comment is cut off.
std::vector<std::string> Fields(std::string line)
{
    // Cutting first means "1 # 2" has one field and is rejected as a point, while "1 2#3" is the
    // point 1, 2.
    if (const std::size_t hash = line.find('#'); hash != std::string::npos)
        line.erase(hash);
    std::vector<std::string> fields;
    std::string field;
    for (const char c : line) {
        // Empty fields are dropped, so runs of separators count as one: "1,,2" reads like "1 2".
        // Treating '\r' as a separator lets files with CRLF line ends parse, since the file is
        // opened in binary mode.
        if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
            if (!field.empty())
                fields.push_back(field);
            field.clear();
            if (fields.size() == 2)
                return fields;
        } else {
            field += c;
        }
    }
    if (!field.empty())
        fields.push_back(field);
    return fields;
}

// Zeroing the record first keeps the gap bytes zero, so two points with the same value bits give
// identical records byte for byte.
template <TPrecision P>
std::vector<unsigned char> RecordOf(typename TPrecisionTraits<P>::TField x, typename TPrecisionTraits<P>::TField y)
{
    using TField = typename TPrecisionTraits<P>::TField;
    typename TPrecisionTraits<P>::TRect rect;
    std::memset(&rect, 0, sizeof rect);
    // The value bytes only: an assignment may copy an Extended field's gap
    // bytes from wherever the value was.
    std::memcpy(&rect.X, &x, FieldValueBytes<TField>);
    std::memcpy(&rect.Y, &y, FieldValueBytes<TField>);
    std::vector<unsigned char> bytes(sizeof rect);
    std::memcpy(bytes.data(), &rect, sizeof rect);
    return bytes;
}

// A float widens to double exactly, so "%a" serves both; long double needs its own length
// modifier.
template <class T>
std::string HexFloat(T value)
{
    char text[64];
    if constexpr (std::is_same_v<T, long double>)
        std::snprintf(text, sizeof text, "%La", value);
    else
        std::snprintf(text, sizeof text, "%a", static_cast<double>(value));
    return text;
}
} // namespace

EPointsFileError::EPointsFileError(const std::string& name, std::size_t line, const std::string& reason)
    : std::runtime_error(QuoteForMessage(name) + (line > 0 ? " line " + std::to_string(line) : std::string()) + ": " +
                         reason),
      line_(line)
{
}

std::vector<std::vector<unsigned char>> ParsePoints(TPrecision precision, const std::string& text,
                                                    const std::string& name, std::size_t maxPoints)
{
    return DispatchPrecision(precision, [&]<TPrecision P>(TPrecisionTag<P>) {
        using TField = typename TPrecisionTraits<P>::TField;
        std::vector<std::vector<unsigned char>> points;
        std::istringstream lines(text);
        std::string line;
        // Blank and comment lines advance the number too, so messages give the line as an editor
        // counts it.
        for (std::size_t number = 1; std::getline(lines, line); ++number) {
            const std::vector<std::string> fields = Fields(line);
            if (fields.empty())
                continue;
            if (fields.size() < 2)
                throw EPointsFileError(name, number, "a point needs X and Y");
            TField x, y;
            if (!ParseReal(fields[0], x))
                throw EPointsFileError(name, number, "X is not a number: " + QuoteForMessage(fields[0]));
            if (!ParseReal(fields[1], y))
                throw EPointsFileError(name, number, "Y is not a number: " + QuoteForMessage(fields[1]));
            // Tested only once another valid point has been read: exactly maxPoints points pass,
            // and blank or comment lines after them do no harm.
            if (points.size() == maxPoints)
                throw EPointsFileError(name, number, "more than " + std::to_string(maxPoints) + " points");
            points.push_back(RecordOf<P>(x, y));
        }
        return points;
    });
}

std::vector<std::vector<unsigned char>> ReadPointsFile(TPrecision precision, const std::string& path,
                                                       std::size_t maxPoints)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw EPointsFileError(path, 0, std::string("cannot be read: ") + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    // Asks the input stream, not the string stream: inserting an empty file sets the failure bit
    // on text, yet such a file is valid and holds no points.
    if (in.bad())
        throw EPointsFileError(path, 0, std::string("cannot be read: ") + std::strerror(errno));
    return ParsePoints(precision, text.str(), path, maxPoints);
}

// rectRecord must hold a full input record of this precision; it is copied out, so it needs no
// alignment. In Double, 1.5 and 3 give "0x1.8p+0 0x1.8p+1", with no trailing blank when rest is
// empty.
std::string PointLine(TPrecision precision, const unsigned char* rectRecord, const std::string& rest)
{
    return DispatchPrecision(precision, [&]<TPrecision P>(TPrecisionTag<P>) {
        typename TPrecisionTraits<P>::TRect rect;
        std::memcpy(&rect, rectRecord, sizeof rect);
        return HexFloat(rect.X) + " " + HexFloat(rect.Y) + (rest.empty() ? "" : " " + rest);
    });
}

} // namespace r2p
