// The report: an ordered list of lines, index 0 at the top. Every line has
// one of the three layouts (validation, benchmark result, benchmark failure),
// fields separated by single TABs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace r2p {

class TReportLines {
public:
    void Add(const std::string& line);
    const std::string& Get(int index) const;
    void Exchange(int i, int j);
    void Delete(int index);
    void Clear();
    int Count() const { return static_cast<int>(lines_.size()); }
    const std::vector<std::string>& Lines() const { return lines_; }
    void Assign(std::vector<std::string> lines);
    // Grows with every change, so that a view can tell when to redraw.
    uint64_t Version() const { return version_; }

private:
    std::vector<std::string> lines_;
    uint64_t version_ = 0;
};

// Joins fields with single TABs: the one way lines are built.
std::string JoinReportFields(const std::vector<std::string>& fields);

} // namespace r2p
