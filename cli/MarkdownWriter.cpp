// The Markdown form of the verbs' tables (a GitHub-flavoured pipe table):
// the header row and its delimiter row, then a row per result. A cell's
// pipes and backslashes are escaped and its line breaks written as <br>, so
// that every row keeps its cells.
#include "cli/Tables.h"

#include <ostream>

namespace r2p {

namespace {
std::string Cell(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '|' || c == '\\')
            out += '\\';
        if (c == '\r' || c == '\n') {
            out += "<br>";
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            continue;
        }
        out += c;
    }
    return out;
}

class TMarkdownWriter final : public TTableWriter {
public:
    explicit TMarkdownWriter(std::ostream& out) : out_(out) {}

private:
    void Header(const TTableRow& columns) override
    {
        Row(columns);
        out_ << '|';
        for (std::size_t i = 0; i < columns.size(); ++i)
            out_ << "---|";
        out_ << '\n';
    }
    void Row(const TTableRow& cells) override
    {
        out_ << '|';
        for (const std::string& cell : cells)
            out_ << ' ' << Cell(cell) << " |";
        out_ << '\n';
    }

    std::ostream& out_;
};
} // namespace

std::unique_ptr<TWriter> MakeMarkdownWriter(std::ostream& out) { return std::make_unique<TMarkdownWriter>(out); }

} // namespace r2p
