#include "report/ReportFile.h"

#include "report/ReportFields.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {
std::string SystemError(int error) { return std::strerror(error); }

std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

bool IsUnsignedDecimal(const std::string& s)
{
    if (s.empty() || s.size() > 10 || (s.size() > 1 && s[0] == '0'))
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return std::stoull(s) <= 0xFFFFFFFFull;
}

bool IsHexDigit(const std::string& s)
{
    return s.size() == 1 && ((s[0] >= '0' && s[0] <= '9') || (s[0] >= 'A' && s[0] <= 'F'));
}

// Writes the whole text to an open descriptor; false with errno on failure.
bool WriteAll(int fd, const std::string& text)
{
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0)
            return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// A target that exists but is not a regular file (a device, a pipe) is
// written in place: renaming over it would replace it.
void WriteInPlace(const std::string& path, const std::string& text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0)
        throw EReportFileError("Cannot create file \"" + path + "\". " + SystemError(errno));
    const bool ok = WriteAll(fd, text);
    const int error = errno;
    if (close(fd) != 0 || !ok)
        throw EReportFileError("Cannot write file \"" + path + "\". " + SystemError(ok ? errno : error));
}
} // namespace

void SaveReportFile(const std::string& requestedPath, const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    // Through a symbolic link the file it names is replaced, not the link.
    std::string path = requestedPath;
    struct stat info;
    if (stat(requestedPath.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return WriteInPlace(requestedPath, text);
        if (char* real = realpath(requestedPath.c_str(), nullptr)) {
            path = real;
            std::free(real);
        }
    }
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0)
        throw EReportFileError("Cannot create file \"" + path + "\". " + SystemError(errno));
    if (!WriteAll(fd, text)) {
        const int error = errno;
        close(fd);
        unlink(temp.c_str());
        throw EReportFileError("Cannot write file \"" + requestedPath + "\". " + SystemError(error));
    }
    // mkstemp makes the file private; give it the mode a new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    if (fsync(fd) != 0 || close(fd) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        throw EReportFileError("Cannot write file \"" + path + "\". " + SystemError(error));
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        throw EReportFileError("Cannot create file \"" + path + "\". " + SystemError(error));
    }
}

std::string ReportLineProblem(const std::string& line)
{
    for (unsigned char c : line)
        if (c != '\t' && (c < 0x20 || c > 0x7E))
            return "it holds a character that is not printable ASCII";
    const auto f = SplitFields(line);
    if (f.size() != 4 && f.size() != 6)
        return "it has " + std::to_string(f.size()) + " TAB-separated fields, not 4 or 6";
    if (f[0].empty())
        return "its name field is empty";
    if (!IsPrecisionName(f[1]))
        return "its precision field '" + f[1] + "' is not Extended, Double or Single";
    if (!IsHexDigit(f[2]))
        return "its alignment digit '" + f[2] + "' is not one of 0-9, A-F";
    if (f.size() == 4) {
        if (f[3] != "Passed" && f[3] != "Failed")
            return "its verdict '" + f[3] + "' is not Passed or Failed";
        return {};
    }
    if (f[3] == "Failed" && f[4] == "9999" && f[5] == "9999")
        return {};
    for (int i = 3; i < 6; ++i)
        if (!IsUnsignedDecimal(f[static_cast<std::size_t>(i)]))
            return "field " + std::to_string(i + 1) + " '" + f[static_cast<std::size_t>(i)] + "' is not a score";
    if (std::stoull(f[3]) + std::stoull(f[4]) != std::stoull(f[5]) &&
        ((std::stoull(f[3]) + std::stoull(f[4])) & 0xFFFFFFFFull) != std::stoull(f[5]))
        return "its runtime is not the sum of its two scores";
    return {};
}

std::vector<std::string> LoadReportFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw EReportFileError("Cannot open file \"" + path + "\". " + SystemError(errno));
    std::ostringstream content;
    content << file.rdbuf();
    const std::string text = content.str();
    std::vector<std::string> lines;
    std::size_t start = 0;
    int number = 0;
    while (start < text.size()) {
        ++number;
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string problem = ReportLineProblem(line);
        if (!problem.empty())
            throw EReportFileError(path + ": line " + std::to_string(number) + " is not a report line: " + problem);
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}
