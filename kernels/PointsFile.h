// Files of input points, one grammar for every verb that takes points from
// a file: one point a line, X and Y first (C99 hexadecimal floats such as
// 0x1.8p+1, or decimals, "inf", "nan"), separated by blanks or a comma;
// anything after them on the line is ignored, and so is everything after a
// '#'. Blank lines and comment lines hold no point.
#pragma once

#include "kernels/Catalogue.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace r2p {

// The most points a file may hold.
inline constexpr std::size_t MaxPointsInFile = 10'000'000;

// A file that cannot be read, or a line that is no point: the file's name,
// the line (0 for the file as a whole) and what is wrong, as "points.txt
// line 3: Y is not a number: '4x'".
class EPointsFileError : public std::runtime_error {
public:
    EPointsFileError(const std::string& name, std::size_t line, const std::string& reason);
    std::size_t Line() const { return line_; }

private:
    std::size_t line_;
};

// The points of a text as input records of the precision (raw bytes, the
// record's size each, gap bytes zero); name is the file's for messages.
std::vector<std::vector<unsigned char>> ParsePoints(TPrecision precision, const std::string& text,
                                                    const std::string& name, std::size_t maxPoints = MaxPointsInFile);
// The same of a file.
std::vector<std::vector<unsigned char>> ReadPointsFile(TPrecision precision, const std::string& path,
                                                       std::size_t maxPoints = MaxPointsInFile);

// A point's line: X and Y as C99 hexadecimal floats, which read back to the
// same values in the precision, then the rest ("# ..." for a comment).
std::string PointLine(TPrecision precision, const unsigned char* rectRecord, const std::string& rest = {});

} // namespace r2p
