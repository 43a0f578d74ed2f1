/*
 * Keeps a report's lines and their notes in two parallel vectors, where one index addresses a line
 * and its note. Each change is made to both vectors alike and then counted in the version.
 * Replacing the lines alone first matches old notes to the new lines by text, then hands both
 * lists to the other Assign.
 */
#include "report/ReportLines.h"

#include <map>
#include <stdexcept>
#include <utility>

namespace r2p {

namespace {
void CheckIndex(int index, int count)
{
    if (index < 0 || index >= count)
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}
} // namespace

void TReportLines::Add(const std::string& line, std::string note)
{
    lines_.push_back(line);
    notes_.push_back(std::move(note));
    ++version_;
}

const std::string& TReportLines::Get(int index) const
{
    CheckIndex(index, Count());
    return lines_[static_cast<std::size_t>(index)];
}

const std::string& TReportLines::Note(int index) const
{
    CheckIndex(index, Count());
    return notes_[static_cast<std::size_t>(index)];
}

void TReportLines::Exchange(int i, int j)
{
    // Both indexes are checked before the first swap, so a bad j leaves the report unchanged.
    CheckIndex(i, Count());
    CheckIndex(j, Count());
    std::swap(lines_[static_cast<std::size_t>(i)], lines_[static_cast<std::size_t>(j)]);
    std::swap(notes_[static_cast<std::size_t>(i)], notes_[static_cast<std::size_t>(j)]);
    ++version_;
}

void TReportLines::Delete(int index)
{
    CheckIndex(index, Count());
    lines_.erase(lines_.begin() + index);
    notes_.erase(notes_.begin() + index);
    ++version_;
}

void TReportLines::Clear()
{
    lines_.clear();
    notes_.clear();
    ++version_;
}

void TReportLines::Assign(std::vector<std::string> lines)
{
    // The notes of each text in the old order, taken in turn by the new lines.
    std::map<std::string, std::vector<std::string>> notesOfText;
    // Runs backwards so that back() yields the earliest note: for old lines A(n1), B, A(n2), the
    // stack of A is n2, n1, and the first new A takes n1.
    for (std::size_t i = lines_.size(); i-- > 0;)
        notesOfText[lines_[i]].push_back(std::move(notes_[i]));
    std::vector<std::string> notes(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto found = notesOfText.find(lines[i]);
        if (found == notesOfText.end() || found->second.empty())
            continue;
        notes[i] = std::move(found->second.back());
        found->second.pop_back();
    }
    Assign(std::move(lines), std::move(notes));
}

void TReportLines::Assign(std::vector<std::string> lines, std::vector<std::string> notes)
{
    // A list of the wrong length is dropped whole, leaving every note empty, to keep one note per
    // line.
    if (notes.size() != lines.size())
        notes.assign(lines.size(), std::string());
    lines_ = std::move(lines);
    notes_ = std::move(notes);
    ++version_;
}

std::string JoinReportFields(const std::vector<std::string>& fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // An empty field still gets its TAB, so later fields keep their positions.
        if (i)
            line += '\t';
        line += fields[i];
    }
    return line;
}

} // namespace r2p
