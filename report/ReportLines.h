// The report: an ordered list of lines, index 0 at the top. Every line has
// one of the three layouts (validation, benchmark result, benchmark failure),
// fields separated by single TABs. A line may carry a note that is no part
// of its text (a loaded kernel's fault on its failure line): the note goes
// where the line goes, and the saved and printed report never show it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace r2p {

class TReportLines {
public:
    void Add(const std::string& line, std::string note = {});
    const std::string& Get(int index) const;
    // The note of a line; empty for most.
    const std::string& Note(int index) const;
    void Exchange(int i, int j);
    void Delete(int index);
    void Clear();
    int Count() const { return static_cast<int>(lines_.size()); }
    const std::vector<std::string>& Lines() const { return lines_; }
    // Replaces the lines. A new line takes the note of an old line of the
    // same text, the k-th of a text the k-th one's, so that notes follow
    // their lines through sorting and cleaning.
    void Assign(std::vector<std::string> lines);
    // Replaces the lines and their notes (one each, or none at all).
    void Assign(std::vector<std::string> lines, std::vector<std::string> notes);
    const std::vector<std::string>& Notes() const { return notes_; }
    // Grows with every change, so that a view can tell when to redraw.
    uint64_t Version() const { return version_; }

private:
    std::vector<std::string> lines_;
    std::vector<std::string> notes_; // one per line
    uint64_t version_ = 0;
};

// Joins fields with single TABs: the one way lines are built.
std::string JoinReportFields(const std::vector<std::string>& fields);

} // namespace r2p
