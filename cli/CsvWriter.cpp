// The CSV form (RFC 4180) of the verbs' tables: the header row, then a row
// per result, CR LF after each. A field that holds a comma, a double quote
// or a line break is written in double quotes, its double quotes doubled.
#include "cli/Tables.h"

#include <ostream>

namespace r2p {

namespace {
std::string Field(const std::string& text)
{
    if (text.find_first_of(",\"\r\n") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + '"';
}

class TCsvWriter final : public TTableWriter {
public:
    explicit TCsvWriter(std::ostream& out) : out_(out) {}

private:
    void Header(const TTableRow& columns) override { Row(columns); }
    void Row(const TTableRow& cells) override
    {
        for (std::size_t i = 0; i < cells.size(); ++i)
            out_ << (i ? "," : "") << Field(cells[i]);
        out_ << "\r\n";
    }

    std::ostream& out_;
};
} // namespace

std::unique_ptr<TWriter> MakeCsvWriter(std::ostream& out) { return std::make_unique<TCsvWriter>(out); }

} // namespace r2p
