// The report file: one report line per text line, each ended by CR LF.
#pragma once

#include "report/ReportFields.h" // ReportLineProblem, the check of every line read

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace r2p {

// what() is the window's one-line message; the parts let another face (the
// command line) word the same failure in its own style.
class EReportFileError : public std::runtime_error {
public:
    // action: what could not be done to the file ("create", "open", "read",
    // "write"), empty for a line that is not a report line; line: the number
    // (1 ..) of that line, 0 otherwise.
    EReportFileError(const std::string& message, std::string action, std::string path, std::string reason, int line = 0)
        : std::runtime_error(message), action_(std::move(action)), path_(std::move(path)), reason_(std::move(reason)),
          line_(line)
    {
    }
    const std::string& Action() const { return action_; }
    const std::string& Path() const { return path_; }
    const std::string& Reason() const { return reason_; }
    int Line() const { return line_; }

private:
    std::string action_, path_, reason_;
    int line_;
};

// The largest report file LoadReportFile reads: 16 MiB, some 300 000 lines,
// far more than any run produces. A larger file is refused rather than read
// into memory.
inline constexpr std::uintmax_t ReportFileSizeLimit = 16u * 1024u * 1024u;

// Saves the lines, each followed by CR LF, with SaveFileSafely.
void SaveReportFile(const std::string& path, const std::vector<std::string>& lines);

// Saves the bytes as the whole content of the file. Raises EReportFileError
// with a message naming the file and the cause ("Cannot create file ..." or
// "Cannot write file ..."); a failed save leaves an existing file as it was.
// Every write, the fsync and the close are checked.
// - A new file is written to a temporary file in the same folder and renamed
//   into place; it gets the mode 0666 less the umask.
// - An existing regular file that the caller may not write is refused, as
//   writing it directly would be. Otherwise it is replaced the same way, and
//   the replacement keeps the old file's mode, owner and group. Where the
//   folder takes no new file, or the replacement cannot be given the old
//   owner, the file is written in place (space reserved first, so that a
//   full disk leaves it untouched).
// - Through a symbolic link the file it names is written, also when that
//   file does not exist yet; the link stays.
// - A target that exists but is not a regular file (a device, a pipe) is
//   written in place.
// SIGINT, SIGTERM and SIGHUP are held back while a file is written, so that
// such a signal leaves the old file or the complete new one, and no
// temporary file; it is delivered when the save is over.
void SaveFileSafely(const std::string& path, const std::string& bytes);

// Refuses, with the EReportFileError SaveReportFile would raise, a target
// that SaveReportFile can be seen to refuse now, before the report exists:
// a folder that is missing or takes no new file, a name too long for it, a
// directory, an existing file the caller may not write. Creates nothing and
// changes nothing; a target that passes may still fail when written (a full
// disk, /dev/full).
void CheckReportFileWritable(const std::string& path);

// Reads a report file and checks every line's layout (ReportLineProblem). Only a readable
// regular file of at most ReportFileSizeLimit bytes is read: a directory, a
// device or a pipe is refused without reading, as is a file that fails to
// read to its end. Raises EReportFileError naming the file and the reason
// or the first offending line, in one line of text.
std::vector<std::string> LoadReportFile(const std::string& path);

// The lines of a report's text, each checked as LoadReportFile checks it;
// name is the file the text came from, for the message.
std::vector<std::string> ParseReportText(const std::string& name, const std::string& text);

} // namespace r2p
