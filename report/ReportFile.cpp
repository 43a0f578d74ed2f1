#include "report/ReportFile.h"

#include "report/ReportFields.h"
#include "kernels/QuoteForMessage.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace r2p {

namespace {
// The number of symbolic links a save follows to find the file it writes,
// as many as the kernel follows when it opens a name.
constexpr int MaxLinkHops = 40;
constexpr mode_t PermissionBits = 07777;
constexpr mode_t NewFileMode = 0666;
constexpr std::size_t ReadChunk = 64 * 1024;
// mkostemp's pattern, appended to the target's name for the temporary file.
const std::string TemporarySuffix = ".XXXXXX";

std::string SystemError(int error) { return std::strerror(error); }

// "Cannot create file "NAME". REASON": one line whatever the name holds.
[[noreturn]] void Refuse(const char* what, const std::string& path, const std::string& reason)
{
    const std::string words = what;
    const std::string action = words.substr(words.find(' ') + 1); // "Cannot create": "create"
    throw EReportFileError(std::string(what) + " file \"" + EscapeForMessage(path) + "\". " + reason, action, path,
                           reason);
}

// Closes a descriptor when the scope ends.
class TDescriptor {
public:
    explicit TDescriptor(int fd) : fd_(fd) {}
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    // Reached with the descriptor still open only on a path that already
    // failed or only read; a save checks its close through Close.
    ~TDescriptor()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    int Get() const { return fd_; }
    // Closes now; false with errno when close reports a failed write.
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return close(fd) == 0;
    }

private:
    int fd_;
};

// Holds back SIGINT, SIGTERM and SIGHUP for the scope: a save interrupted by
// one of them would leave a temporary file or half a report. A signal that
// arrives meanwhile is delivered when the scope ends.
class THeldSignals {
public:
    THeldSignals()
    {
        sigset_t held;
        sigemptyset(&held);
        for (int signal : {SIGINT, SIGTERM, SIGHUP})
            sigaddset(&held, signal);
        if (const int error = pthread_sigmask(SIG_BLOCK, &held, &saved_); error != 0)
            throw std::system_error(error, std::generic_category(), "pthread_sigmask");
    }
    THeldSignals(const THeldSignals&) = delete;
    THeldSignals& operator=(const THeldSignals&) = delete;
    // Fails only for an invalid "how" or set address, which these are not.
    ~THeldSignals() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

private:
    sigset_t saved_;
};

// Writes the whole text to an open descriptor; false with errno on failure.
bool WriteAll(int fd, const std::string& text)
{
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// The folder part of a path with its last slash ("dir/" of "dir/name", "/"
// of "/name"), empty for a bare name: rfind gives npos where there is no
// slash, and npos + 1 wraps around to 0, the length of no folder at all.
std::string FolderPrefix(const std::string& path) { return path.substr(0, path.rfind('/') + 1); }

mode_t CurrentUmask()
{
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

// The file a save writes: the requested name with its symbolic links
// followed, also a last link that names a file not there yet. A longer chain
// is left as it is, for the save to fail on it.
std::string FollowLinks(const std::string& requested)
{
    std::string path = requested;
    for (int hop = 0; hop < MaxLinkHops; ++hop) {
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path;
        // The kernel's rule for links in a sticky folder that everybody may
        // write (/tmp): a link is followed only when the caller or the
        // folder's owner owns it, so that another user's planted link cannot
        // redirect the save.
        const std::string prefix = FolderPrefix(path);
        const std::string folder = prefix.empty() ? "." : prefix;
        struct stat folderInfo;
        if (stat(folder.c_str(), &folderInfo) == 0 && (folderInfo.st_mode & S_ISVTX) && (folderInfo.st_mode & S_IWOTH) &&
            info.st_uid != geteuid() && info.st_uid != folderInfo.st_uid)
            Refuse("Cannot create", requested, SystemError(EACCES));
        std::string target(PATH_MAX, '\0');
        const ssize_t n = readlink(path.c_str(), target.data(), target.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= target.size())
            return path;
        target.resize(static_cast<std::size_t>(n));
        // A relative link names a file in the folder that holds the link.
        if (target.front() != '/')
            target = FolderPrefix(path) + target;
        path = target;
    }
    return requested;
}

// A target that exists but is not a regular file (a device, a pipe) is
// written in place: renaming over it would replace it. Signals stay as they
// are, so that a pipe nobody reads can be given up.
void WriteDevice(const std::string& requested, const std::string& path, const std::string& text)
{
    TDescriptor file(open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0)
        Refuse("Cannot create", requested, SystemError(errno));
    if (!WriteAll(file.Get(), text) || !file.Close())
        Refuse("Cannot write", requested, SystemError(errno));
}

// Overwrites a regular file through a descriptor open for writing. The space
// is reserved and the size limit checked first, so that a full disk or a
// file size limit leaves the old content whole.
void WriteRegularInPlace(const std::string& requested, TDescriptor& file, const std::string& text)
{
    const auto size = static_cast<off_t>(text.size());
    rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && text.size() > limit.rlim_cur)
        Refuse("Cannot write", requested, SystemError(EFBIG));
    if (size > 0 && fallocate(file.Get(), FALLOC_FL_KEEP_SIZE, 0, size) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS)
        Refuse("Cannot write", requested, SystemError(errno));
    if (!WriteAll(file.Get(), text) || ftruncate(file.Get(), size) != 0 || fsync(file.Get()) != 0 || !file.Close())
        Refuse("Cannot write", requested, SystemError(errno));
}

// Writes the text to a temporary file in the target's folder and renames it
// over the target, so that a failure leaves any old file as it was and a
// reader sees the old file or the new one, never half of one. The new file
// gets the old one's mode, owner and group, or for a new name 0666 less the
// umask. False, with nothing changed, where an existing file must be written
// in place instead: the folder takes no new file, or the new file cannot be
// given the old owner.
bool ReplaceByRename(const std::string& requested, const std::string& path, const std::string& text,
                     const struct stat* old)
{
    std::string temp = path + TemporarySuffix;
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        // An existing file is written in place where the folder takes no new
        // file, or where the temporary name would be too long for it.
        if (old != nullptr && (errno == EACCES || errno == EPERM || errno == ENAMETOOLONG))
            return false;
        Refuse("Cannot create", requested, SystemError(errno));
    }
    TDescriptor file(fd);
    struct TRemoveUnlessRenamed {
        const std::string& Name;
        bool Renamed = false;
        // Best effort on a path that is already failing: the save's own
        // error is the one reported.
        ~TRemoveUnlessRenamed()
        {
            if (!Renamed)
                unlink(Name.c_str());
        }
    } guard{temp};
    if (!WriteAll(fd, text))
        Refuse("Cannot write", requested, SystemError(errno));
    // Owner first, then mode: a change of owner clears the set-ID bits.
    if (old != nullptr) {
        struct stat mine;
        if (fstat(fd, &mine) != 0)
            Refuse("Cannot create", requested, SystemError(errno));
        if ((mine.st_uid != old->st_uid || mine.st_gid != old->st_gid) && fchown(fd, old->st_uid, old->st_gid) != 0)
            return false;
    }
    // mkstemp makes the file private until here.
    const mode_t mode = old != nullptr ? old->st_mode & PermissionBits : NewFileMode & ~CurrentUmask();
    if (fchmod(fd, mode) != 0)
        Refuse("Cannot create", requested, SystemError(errno));
    if (fsync(fd) != 0 || !file.Close())
        Refuse("Cannot write", requested, SystemError(errno));
    if (std::rename(temp.c_str(), path.c_str()) != 0)
        Refuse("Cannot create", requested, SystemError(errno));
    guard.Renamed = true;
    return true;
}

const char* KindOfFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

std::string TooLarge()
{
    return "It holds more than " + std::to_string(ReportFileSizeLimit) + " bytes, the most a report file may hold";
}

void CheckReportFile(const std::string& path, const struct stat& info)
{
    if (!S_ISREG(info.st_mode))
        Refuse("Cannot open", path, std::string("It is ") + KindOfFile(info.st_mode) + ", not a regular file");
    if (static_cast<std::uintmax_t>(info.st_size) > ReportFileSizeLimit)
        Refuse("Cannot open", path, TooLarge());
}

// The whole content of a report file. What is not a regular file is refused
// before it is opened, as opening a device or a pipe may block or act on it;
// the open itself does not wait (O_NONBLOCK), and what was opened is checked
// again.
std::string ReadReportText(const std::string& path)
{
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        Refuse("Cannot open", path, SystemError(errno));
    CheckReportFile(path, info);
    TDescriptor file(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (file.Get() < 0)
        Refuse("Cannot open", path, SystemError(errno));
    if (fstat(file.Get(), &info) != 0)
        Refuse("Cannot read", path, SystemError(errno));
    CheckReportFile(path, info);
    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    std::string chunk(ReadChunk, '\0');
    while (true) {
        const ssize_t n = read(file.Get(), chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            Refuse("Cannot read", path, SystemError(errno));
        }
        if (n == 0)
            return text;
        text.append(chunk, 0, static_cast<std::size_t>(n));
        // The file may grow while it is read.
        if (text.size() > ReportFileSizeLimit)
            Refuse("Cannot read", path, TooLarge());
    }
}
} // namespace

void SaveReportFile(const std::string& path, const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    SaveFileSafely(path, text);
}

void SaveFileSafely(const std::string& requested, const std::string& text)
{
    // Through a symbolic link the file it names is written, not the link.
    const std::string path = FollowLinks(requested);
    struct stat old;
    if (stat(path.c_str(), &old) != 0) {
        if (errno != ENOENT)
            Refuse("Cannot create", requested, SystemError(errno));
        const THeldSignals held;
        ReplaceByRename(requested, path, text, nullptr);
        return;
    }
    if (!S_ISREG(old.st_mode))
        return WriteDevice(requested, path, text);
    // A file the caller may not write is not replaced either. The open does
    // not wait should the name have become a pipe meanwhile.
    TDescriptor target(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (target.Get() < 0)
        Refuse("Cannot create", requested, SystemError(errno));
    if (fstat(target.Get(), &old) != 0)
        Refuse("Cannot create", requested, SystemError(errno));
    if (!S_ISREG(old.st_mode))
        return WriteDevice(requested, path, text);
    const THeldSignals held;
    if (!ReplaceByRename(requested, path, text, &old))
        WriteRegularInPlace(requested, target, text);
}

void CheckReportFileWritable(const std::string& requested)
{
    const std::string path = FollowLinks(requested);
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        if (errno != ENOENT)
            Refuse("Cannot create", requested, SystemError(errno));
        // A new file: SaveReportFile creates a temporary file beside it, so
        // the folder must take a new file with a name that much longer.
        const std::size_t slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        struct stat folderInfo;
        if (stat(folder.c_str(), &folderInfo) != 0)
            Refuse("Cannot create", requested, SystemError(errno));
        if (!S_ISDIR(folderInfo.st_mode))
            Refuse("Cannot create", requested, SystemError(ENOTDIR));
        if (faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
            Refuse("Cannot create", requested, SystemError(errno));
        const long nameMax = pathconf(folder.c_str(), _PC_NAME_MAX);
        if (nameMax > 0 && name.size() + TemporarySuffix.size() > static_cast<std::size_t>(nameMax))
            Refuse("Cannot create", requested, SystemError(ENAMETOOLONG));
        return;
    }
    if (S_ISDIR(info.st_mode))
        Refuse("Cannot create", requested, SystemError(EISDIR));
    if (!S_ISREG(info.st_mode)) {
        // A device or a pipe is written in place; opening a pipe now could
        // block or fail for want of a reader, so only the access is checked.
        if (faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0)
            Refuse("Cannot create", requested, SystemError(errno));
        return;
    }
    // The open a save makes, without O_TRUNC: nothing changes.
    TDescriptor target(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (target.Get() < 0)
        Refuse("Cannot create", requested, SystemError(errno));
}

std::vector<std::string> LoadReportFile(const std::string& path) { return ParseReportText(path, ReadReportText(path)); }

std::vector<std::string> ParseReportText(const std::string& path, const std::string& text)
{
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
            throw EReportFileError(EscapeForMessage(path) + ": line " + std::to_string(number) +
                                       " is not a report line: " + problem,
                                   "", path, problem, number);
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

} // namespace r2p
