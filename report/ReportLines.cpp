#include "report/ReportLines.h"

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

void TReportLines::Add(const std::string& line)
{
    lines_.push_back(line);
    ++version_;
}

const std::string& TReportLines::Get(int index) const
{
    CheckIndex(index, Count());
    return lines_[static_cast<std::size_t>(index)];
}

void TReportLines::Exchange(int i, int j)
{
    CheckIndex(i, Count());
    CheckIndex(j, Count());
    std::swap(lines_[static_cast<std::size_t>(i)], lines_[static_cast<std::size_t>(j)]);
    ++version_;
}

void TReportLines::Delete(int index)
{
    CheckIndex(index, Count());
    lines_.erase(lines_.begin() + index);
    ++version_;
}

void TReportLines::Clear()
{
    lines_.clear();
    ++version_;
}

void TReportLines::Assign(std::vector<std::string> lines)
{
    lines_ = std::move(lines);
    ++version_;
}

std::string JoinReportFields(const std::vector<std::string>& fields)
{
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i)
            line += '\t';
        line += fields[i];
    }
    return line;
}

} // namespace r2p
