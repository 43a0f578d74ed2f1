// The report file: one report line per text line, each ended by CR LF.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

class EReportFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes the lines to a temporary file in the same folder and renames it into
// place, so that a failed write leaves any existing file as it was. Raises
// EReportFileError with a message naming the file and the cause.
void SaveReportFile(const std::string& path, const std::vector<std::string>& lines);

// Why a line does not have one of the three report layouts; empty when it has.
std::string ReportLineProblem(const std::string& line);

// Reads a report file and checks every line's layout. Raises
// EReportFileError naming the file and the first offending line.
std::vector<std::string> LoadReportFile(const std::string& path);
