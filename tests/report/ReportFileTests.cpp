// The report file: what may be read as a report, how refusals quote what
// they refuse, and what a save does to the file it replaces.
#include "report/ReportFile.h"
#include "report/ReportLines.h"
#include "kernels/QuoteForMessage.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <optional>
#include <random>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace r2p;

namespace {
namespace fs = std::filesystem;

// Exercises loading, saving and error messages of report files against real files in a folder of
// the test's own. Result and Text build valid contents, Write and Bytes bypass the code under test
// to set up and inspect files, and ErrorOf turns a refusal into a string to search. Cases that
// depend on permissions need root: they prepare owners and modes as root, then run the call in a
// forked child that has become the ordinary user. Saves are also checked for what they leave in
// the folder, since a leftover temporary file counts as a failure.
constexpr uid_t OrdinaryUser = 65534;
constexpr gid_t OrdinaryGroup = 65534;

// Splits the runtime so that the two scores add up to it even when it is odd, as a report line
// must: 243 gives 121 and 122.
std::string Result(const std::string& name, int runtime)
{
    return JoinReportFields({name, "Single", "0", std::to_string(runtime / 2), std::to_string(runtime - runtime / 2),
                             std::to_string(runtime)});
}

std::string Text(const std::vector<std::string>& lines)
{
    std::string text;
    for (const auto& line : lines)
        text += line + "\r\n";
    return text;
}

// A file that cannot be opened comes back as an empty string, so a missing file shows up as a
// mismatch with the expected text.
std::string Bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream is a temporary, destroyed at the end of the statement, so the content is flushed and
// the file closed before the caller goes on.
void Write(const fs::path& p, const std::string& content) { std::ofstream(p, std::ios::binary) << content; }

// Counts hidden names too, so a temporary file is noticed whatever it is called.
long Entries(const fs::path& dir)
{
    return std::distance(fs::directory_iterator(dir), fs::directory_iterator());
}

bool OneLine(const std::string& message) { return message.find_first_of("\r\n") == std::string::npos; }

// The message of the EReportFileError a call raises; nullopt when it raises none.
template <typename TCall> std::optional<std::string> ErrorOf(TCall call)
{
    // Another type of exception passes through, so a test does not mistake it for a refusal.
    try {
        call();
    } catch (const EReportFileError& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

// Runs the call in a child process as the ordinary user 65534 (root ignores
// permissions) and returns the message of the EReportFileError it raised,
// or nullopt when it raised none.
template <typename TCall> std::optional<std::string> ErrorAsOrdinaryUser(TCall call)
{
    int channel[2];
    if (pipe(channel) != 0)
        return "pipe failed";
    const pid_t child = fork();
    if (child < 0)
        return "fork failed";
    if (child == 0) {
        close(channel[0]);
        // The user must change last: once the process is no longer root it may not change its
        // groups or group id. Keeping root's supplementary groups could grant access that an
        // ordinary user lacks.
        if (setgroups(0, nullptr) != 0 || setgid(OrdinaryGroup) != 0 || setuid(OrdinaryUser) != 0)
            _exit(3);
        const auto error = ErrorOf(call);
        // The leading letter tells success from an error with an empty message, and both from a
        // child that died before it replied.
        const std::string reply = error ? "E" + *error : "S";
        // _exit ends the child here, without returning into the test framework or running the exit
        // handlers inherited from the parent.
        _exit(write(channel[1], reply.data(), reply.size()) == static_cast<ssize_t>(reply.size()) ? 0 : 4);
    }
    // The parent has to give up its own copy of the write end, or the read loop below would never
    // see the end of the data.
    close(channel[1]);
    std::string reply;
    char buffer[4096];
    // Reads to the end before waiting: a child with a reply larger than the pipe's buffer would
    // otherwise block in write while the parent blocks in waitpid.
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;)
        reply.append(buffer, static_cast<std::size_t>(n));
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // Trouble with the child is returned as an error text too. It fails a test that expects
    // success, and does not contain the system message that a test of a refusal looks for.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || reply.empty())
        return "the child process failed";
    if (reply[0] == 'S')
        return std::nullopt;
    return reply.substr(1);
}

class ReportFileTest : public ::testing::Test {
protected:
    // The process id keeps test processes that run at the same time out of each other's folders.
    fs::path dir = fs::temp_directory_path() / ("r2p-reportfile-" + std::to_string(getpid()));
    void SetUp() override
    {
        fs::create_directories(dir);
        // Set explicitly because the umask may have removed bits, and the ordinary user must be
        // able to enter the folder.
        chmod(dir.c_str(), 0755);
    }
    void TearDown() override
    {
        // A folder without write or search permission would stop remove_all for a user other than
        // root. Each folder is opened up before the iterator descends into it. Links are skipped
        // because chmod would change their target.
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            if (fs::is_directory(entry.symlink_status()))
                chmod(entry.path().c_str(), 0755);
        fs::remove_all(dir);
    }
};

TEST(QuoteForMessage, EscapesAndCutsWhatAReportMessageQuotes)
{
    // The cut comes after 40 characters: 40 are quoted whole, 41 lose the last one and gain dots
    // outside the closing quote. EscapeForMessage escapes the same way but adds no quotes.
    struct TCase { std::string In, Out; };
    for (const TCase& c : {TCase{"", "''"}, TCase{"Double", "'Double'"}, TCase{"\x1b[31mred", "'\\x1B[31mred'"},
                           TCase{"a\tb\r\n", "'a\\tb\\r\\n'"}, TCase{"\x7f\xff", "'\\x7F\\xFF'"},
                           TCase{std::string(40, 'x'), "'" + std::string(40, 'x') + "'"},
                           TCase{std::string(41, 'x'), "'" + std::string(40, 'x') + "'..."},
                           TCase{std::string(10'000'000, 'x'), "'" + std::string(40, 'x') + "'..."}})
        EXPECT_EQ(QuoteForMessage(c.In), c.Out);
    EXPECT_EQ(EscapeForMessage("/tmp/a\nb"), "/tmp/a\\nb");
}

TEST(ReportLineMessages, QuoteLittleAndNothingRaw)
{
    // One oversized field is put in each place in turn. Whichever check refuses the line, its
    // message must stay under 200 bytes.
    const std::string huge(10'000'000, 'Q');
    struct TCase { std::string Line, Says; };
    // Positions count from 1 over the whole line, tabs included: K, tab, D, o, u come first, so
    // the escape character is at position 6.
    for (const TCase& c : {TCase{"K\t" + huge + "\t0\tPassed", "'" + std::string(40, 'Q') + "'..."},
                           TCase{"K\tDouble\t" + huge + "\tPassed", "alignment digit"},
                           TCase{"K\tDouble\t0\t" + huge, "verdict"},
                           TCase{"K\tDouble\t0\t" + huge + "\t1\t2", "field 4"},
                           TCase{"K\tDou\x1b[2Jble\t0\tPassed", "'\\x1B' at position 6"},
                           TCase{"K\tDouble\t0\tPassed\x7f", "'\\x7F'"},
                           TCase{"", "it is empty"}}) {
        const std::string problem = ReportLineProblem(c.Line);
        EXPECT_NE(problem.find(c.Says), std::string::npos) << problem.substr(0, 200);
        EXPECT_LT(problem.size(), 200u);
        for (unsigned char ch : problem)
            EXPECT_TRUE(ch >= 0x20 && ch < 0x7F) << "a raw character in: " << EscapeForMessage(problem);
    }
}

// Scores are decimal digits without a leading zero, at most 2^32 - 1; the
// runtime is the sum of the two scores modulo 2^32.
TEST(ReportLineMessages, ScoresAndTheRuntimeSumModuloTwoToThe32)
{
    // The sum wraps: 4294967295 + 2 is 2^32 + 1, so the runtime must read 1. The unwrapped
    // 4294967297 is refused as a score before any sum is looked at. Likewise 4294967296, 0, 0
    // would satisfy the sum modulo 2^32 but fails on the range of field 4. Fields count from 1,
    // with the name as field 1 and the runtime as field 6.
    struct TCase { std::string Scores, Says; }; // Says: empty when the line is a report line
    for (const TCase& c : {TCase{"0\t0\t0", ""}, TCase{"40\t41\t81", ""},
                           TCase{"4294967295\t0\t4294967295", ""},
                           TCase{"4294967295\t2\t1", ""}, TCase{"4294967295\t1\t0", ""},
                           TCase{"2147483648\t2147483648\t0", ""},
                           TCase{"4294967295\t2\t4294967297", "field 6 '4294967297' is not a score"},
                           TCase{"4294967296\t0\t0", "field 4 '4294967296' is not a score"},
                           TCase{"4294967295\t2\t0", "its runtime is not the sum of its two scores"},
                           TCase{"40\t41\t82", "its runtime is not the sum of its two scores"},
                           TCase{"07\t1\t8", "field 4 '07' is not a score"},
                           TCase{"7\t01\t8", "field 5 '01' is not a score"},
                           TCase{"7\t1\t08", "field 6 '08' is not a score"},
                           TCase{"00\t0\t0", "field 4 '00' is not a score"}}) {
        const std::string line = "K\tDouble\t0\t" + c.Scores;
        EXPECT_EQ(ReportLineProblem(line), c.Says) << EscapeForMessage(line);
    }
}

TEST_F(ReportFileTest, LineOfOnlyCrIsEmptyAndTheNameIsEscaped)
{
    // A file name may hold an escape sequence that a terminal would obey, so the message has to
    // escape the path as well as the content.
    const auto path = dir / "line\x1b[2J.txt";
    for (const auto& [content, says] : {std::pair<std::string, std::string>{"\r", "line 1 is not a report line: it is empty"},
                                        {"K\tDouble\t0\tPassed\r\n\r\n", "line 2 is not a report line: it is empty"}}) {
        Write(path, content);
        const auto error = ErrorOf([&] { LoadReportFile(path); });
        ASSERT_TRUE(error);
        EXPECT_NE(error->find(says), std::string::npos) << EscapeForMessage(*error);
        EXPECT_NE(error->find("line\\x1B[2J.txt"), std::string::npos) << EscapeForMessage(*error);
        EXPECT_EQ(error->find('\x1b'), std::string::npos);
    }
}

// Only a readable regular file is a report; nothing else is read, or read
// as an empty report.
TEST_F(ReportFileTest, LoadRefusesWhatIsNotARegularReadableFile)
{
    // Opening a pipe for reading normally waits for a writer. None exists here, so a load that
    // opened it that way would hang.
    const auto fifo = dir / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    const auto big = dir / "big.txt";
    {
        std::ofstream out(big, std::ios::binary);
        const std::string line = Text({Result("K", 243)});
        // Counts what has been written and stops at the first whole line past the limit: with
        // lines of 24 bytes that is 699051 lines, 16777224 bytes, 8 over.
        for (std::uintmax_t written = 0; written <= ReportFileSizeLimit; written += line.size())
            out << line;
    }
    struct TCase { std::string Path, Says; };
    // The file under /proc counts as a regular file, but reading it at offset 0 fails because
    // nothing is mapped there; that error must not pass for an empty report. /dev/zero never ends,
    // so it has to be refused by its type and not by reading up to the limit.
    for (const TCase& c : {TCase{dir.string(), "It is a directory, not a regular file"},
                           TCase{"/dev/null", "It is a character device, not a regular file"},
                           TCase{fifo.string(), "It is a pipe, not a regular file"},
                           TCase{"/proc/self/mem", "Cannot read file \"/proc/self/mem\". Input/output error"},
                           TCase{big.string(), std::to_string(ReportFileSizeLimit) + " bytes"},
                           TCase{"/dev/zero", "It is a character device, not a regular file"}}) {
        const auto error = ErrorOf([&] { LoadReportFile(c.Path); });
        ASSERT_TRUE(error) << c.Path << " was read as a report";
        EXPECT_NE(error->find("\"" + c.Path + "\""), std::string::npos) << *error;
        EXPECT_NE(error->find(c.Says), std::string::npos) << *error;
        EXPECT_TRUE(OneLine(*error)) << *error;
    }
}

// A file of exactly the size limit, 16 MiB, is a report; one byte more is
// not. The last line's name takes up what whole lines leave over.
TEST_F(ReportFileTest, SizeLimitIsExactlySixteenMebibytes)
{
    // Written as a number and not taken from ReportFileSizeLimit, so that a change of that
    // constant fails here.
    constexpr std::uintmax_t Limit = 16777216;
    const std::string line = Text({Result("K", 243)});
    // One line fewer than would fit, so that the rest is at least one full line long and the last
    // name has at least one character.
    const std::uintmax_t wholeLines = Limit / line.size() - 1;
    std::string text;
    text.reserve(Limit + 1);
    for (std::uintmax_t i = 0; i < wholeLines; ++i)
        text += line;
    const std::size_t left = static_cast<std::size_t>(Limit - text.size());
    // Result("K", 243) already has one character of name, hence the + 1. With lines of 24 bytes,
    // 699049 of them leave 40 bytes, so the name gets 40 - 24 + 1 = 17 characters.
    text += Text({Result(std::string(left - line.size() + 1, 'K'), 243)});
    ASSERT_EQ(text.size(), Limit);
    const auto path = dir / "limit.txt";
    struct TCase { const char* What; std::string Tail; bool Loads; };
    for (const TCase& c : {TCase{"exactly the limit", "", true}, TCase{"one byte past it", "\n", false}}) {
        Write(path, text + c.Tail);
        const auto error = ErrorOf([&] { LoadReportFile(path); });
        EXPECT_EQ(!error, c.Loads) << c.What << ": " << error.value_or("loaded");
        if (error) {
            EXPECT_NE(error->find("It holds more than 16777216 bytes"), std::string::npos) << *error;
        }
    }
}

TEST_F(ReportFileTest, LoadRefusesAnUnreadableFile)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to hand the folder to the ordinary user";
    const auto path = dir / "secret.txt";
    Write(path, Text({Result("K", 243)}));
    chmod(path.c_str(), 0600);
    // The load has to run in the child: for root, who owns the file, mode 0600 would not stop it.
    const auto error = ErrorAsOrdinaryUser([&] { LoadReportFile(path); });
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("Permission denied"), std::string::npos) << *error;
}

// What a save by the ordinary user does to the file it replaces, for files
// and folders of the user and of root.
TEST_F(ReportFileTest, SaveKeepsModeAndOwnerAndWritesWhatTheUserMayWrite)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to set up files of two users";
    // The new text is far longer than the old, about 2600 bytes against 26, so it runs into the
    // limit of 1000 bytes that one case sets.
    const std::vector<std::string> oldLines{Result("Old", 243)}, newLines(100, Result("New", 245));
    struct TCase {
        const char* Name;
        bool FileExists;
        uid_t FileOwner;
        mode_t FileMode;
        uid_t FolderOwner;
        mode_t FolderMode;
        rlim_t FileSizeLimit; // 0: none
        const char* Fails;    // the error it raises; nullptr: the save succeeds
        mode_t ModeAfter;
        uid_t OwnerAfter;
    };
    const uid_t user = OrdinaryUser;
    // Replacing a file by renaming needs permission on the folder only, so the first two cases
    // show that the file's own permissions are respected. The writable file of root must keep root
    // as owner, which a file newly created by the user could not have. In a folder of root no
    // temporary file can be created, so the existing file itself is written, and even then a
    // failed write must leave the old content.
    for (const TCase& c : {
             TCase{"read-only file", true, user, 0444, user, 0755, 0, "Permission denied", 0444, user},
             TCase{"file of root", true, 0, 0644, user, 0755, 0, "Permission denied", 0644, 0},
             TCase{"writable file of root", true, 0, 0666, user, 0755, 0, nullptr, 0666, 0},
             TCase{"private file", true, user, 0600, user, 0755, 0, nullptr, 0600, user},
             TCase{"group-readable file", true, user, 0640, user, 0755, 0, nullptr, 0640, user},
             TCase{"writable file in a folder of root", true, user, 0644, 0, 0755, 0, nullptr, 0644, user},
             TCase{"same, past the file size limit", true, user, 0644, 0, 0755, 1000, "File too large", 0644, user},
             TCase{"new file", false, user, 0, user, 0755, 0, nullptr, 0640, user},
             TCase{"new file in a folder of root", false, user, 0, 0, 0755, 0, "Permission denied", 0, 0},
         }) {
        SCOPED_TRACE(c.Name);
        const auto folder = dir / c.Name;
        fs::create_directory(folder);
        const auto path = folder / "report.txt";
        if (c.FileExists) {
            Write(path, Text(oldLines));
            ASSERT_EQ(chown(path.c_str(), c.FileOwner, c.FileOwner == 0 ? 0 : OrdinaryGroup), 0);
            ASSERT_EQ(chmod(path.c_str(), c.FileMode), 0);
        }
        ASSERT_EQ(chown(folder.c_str(), c.FolderOwner, c.FolderOwner == 0 ? 0 : OrdinaryGroup), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.FolderMode), 0);
        const auto error = ErrorAsOrdinaryUser([&] {
            // Set in the child, so the parent keeps its own umask and limits. A new file gets 0666
            // without the bits of 027, which is 0640; existing files must keep their mode, such as
            // 0666, in spite of it.
            umask(027);
            if (c.FileSizeLimit != 0) {
                // By default the signal would kill the child at the limit. Ignored, it lets the
                // write fail with "File too large", which the save can report.
                signal(SIGXFSZ, SIG_IGN);
                const rlimit limit{c.FileSizeLimit, c.FileSizeLimit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            SaveReportFile(path, newLines);
        });
        if (c.Fails) {
            EXPECT_TRUE(error) << "the save succeeded";
            EXPECT_NE(error.value_or("").find(c.Fails), std::string::npos) << error.value_or("");
            EXPECT_NE(error.value_or("").find(path.string()), std::string::npos) << error.value_or("");
        } else {
            EXPECT_FALSE(error) << *error;
        }
        // Just the report may be there, or nothing when a new file could not be created.
        EXPECT_EQ(Entries(folder), c.FileExists || !c.Fails ? 1 : 0) << "a temporary file was left behind";
        // No file exists in this case, so there is no content, mode or owner to compare.
        if (!c.FileExists && c.Fails)
            continue;
        EXPECT_EQ(Bytes(path), Text(c.Fails ? oldLines : newLines));
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // The mask drops the file type from st_mode and keeps the permission, set-id and sticky
        // bits.
        EXPECT_EQ(info.st_mode & 07777, c.ModeAfter);
        EXPECT_EQ(info.st_uid, c.OwnerAfter);
    }
}

TEST_F(ReportFileTest, RootReplacingAFileOfTheUserKeepsItsOwner)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    const auto path = dir / "report.txt";
    Write(path, "");
    ASSERT_EQ(chown(path.c_str(), OrdinaryUser, OrdinaryGroup), 0);
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    // Runs as root in this process: a replacement file would belong to root unless the save hands
    // over user and group, and the user would then lose access to a file of mode 0600.
    SaveReportFile(path, {Result("K", 243)});
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, OrdinaryUser);
    EXPECT_EQ(info.st_gid, OrdinaryGroup);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(Bytes(path), Text({Result("K", 243)}));
}

// A link that names a missing file makes the save create that file; the
// link stays. A loop of links is refused and left alone.
// A name so long that the temporary file's name would not fit the folder:
// an existing file is written in place.
TEST_F(ReportFileTest, AnExistingFileOfALongNameIsWrittenInPlace)
{
    // Common Linux file systems allow 255 bytes in a name, so 250 leaves room for only five more.
    const fs::path path = dir / std::string(250, 'x');
    Write(path, "old\r\n");
    const std::vector<std::string> lines{Result("K", 243)};
    SaveReportFile(path, lines);
    EXPECT_EQ(Bytes(path), Text(lines));
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// In a sticky folder that everybody may write, another user's link is not
// followed (the kernel's rule for such folders); one's own link is.
TEST_F(ReportFileTest, AnotherUsersLinkInAStickyFolderIsNotFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the link to the ordinary user";
    const fs::path sticky = dir / "sticky";
    fs::create_directory(sticky);
    // The rule needs both parts of this mode, the sticky bit and write permission for everybody.
    // chmod sets it regardless of the umask.
    ASSERT_EQ(chmod(sticky.c_str(), 01777), 0);
    const fs::path victim = dir / "victim.txt";
    Write(victim, "keep\r\n");
    const std::vector<std::string> lines{Result("K", 243)};
    fs::create_symlink(victim, sticky / "planted.txt");
    // lchown changes the owner of the link itself; chown would follow it and give away the victim.
    // The link's owner now differs from both the saving user and the folder's owner, and a match
    // with either would let the kernel follow it.
    ASSERT_EQ(lchown((sticky / "planted.txt").c_str(), OrdinaryUser, OrdinaryGroup), 0);
    const auto error = ErrorOf([&] { SaveReportFile(sticky / "planted.txt", lines); });
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("Permission denied"), std::string::npos) << *error;
    EXPECT_EQ(Bytes(victim), "keep\r\n");
    fs::create_symlink(victim, sticky / "own.txt");
    SaveReportFile(sticky / "own.txt", lines);
    EXPECT_EQ(Bytes(victim), Text(lines));
}

TEST_F(ReportFileTest, SaveThroughDanglingLinks)
{
    fs::create_directory(dir / "sub");
    const std::vector<std::string> lines{Result("K", 243)};
    struct TCase { fs::path Link, LinkTarget, Created; };
    // A relative target counts from the folder of the link, not from the current directory. The
    // chain takes two steps: chain.txt leads to sub/relative2.txt, whose own target is then looked
    // up in sub.
    for (const TCase& c : {TCase{dir / "absolute.txt", dir / "a-target.txt", dir / "a-target.txt"},
                           TCase{dir / "sub" / "relative.txt", "r-target.txt", dir / "sub" / "r-target.txt"},
                           TCase{dir / "chain.txt", "sub/relative2.txt", dir / "sub" / "r2-target.txt"}}) {
        if (c.Link.filename() == "chain.txt")
            fs::create_symlink("r2-target.txt", dir / "sub" / "relative2.txt");
        fs::create_symlink(c.LinkTarget, c.Link);
        SaveReportFile(c.Link, lines);
        EXPECT_TRUE(fs::is_symlink(c.Link)) << c.Link;
        EXPECT_EQ(Bytes(c.Created), Text(lines)) << c.Created;
        // Loading through the link shows that it now leads to the created file.
        EXPECT_EQ(LoadReportFile(c.Link), lines);
    }
    fs::create_symlink("loop-b", dir / "loop-a");
    fs::create_symlink("loop-a", dir / "loop-b");
    const auto error = ErrorOf([&] { SaveReportFile(dir / "loop-a", lines); });
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("Too many levels of symbolic links"), std::string::npos) << *error;
    EXPECT_TRUE(fs::is_symlink(dir / "loop-a"));
    EXPECT_TRUE(fs::is_symlink(dir / "loop-b"));
}

// A save that SIGINT or SIGTERM interrupts leaves the old file or the
// complete new one, and no temporary file.
TEST_F(ReportFileTest, SignalDuringSaveLeavesOldOrCompleteFile)
{
    // 40,000 lines make about 1.5 MB, so a save takes long enough for signals to land in the
    // middle of it. Texts A and B have equal length, so only a comparison of the content can
    // detect a mixture.
    const std::vector<std::string> a(40'000, Result("AAAAAAAAAAAAAAAA", 243)), b(40'000, Result("BBBBBBBBBBBBBBBB", 245));
    const std::string textA = Text(a), textB = Text(b);
    const auto path = dir / "report.txt";
    // The file exists before the first child starts, so even a signal that arrives before any save
    // finds a complete report.
    SaveReportFile(path, a);
    const auto seed = static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count());
    std::mt19937 random(seed);
    // The seed changes from run to run; the trace prints it on a failure so that the delays can be
    // repeated.
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int round = 0; round < 30; ++round) {
        const int signal = round % 2 ? SIGINT : SIGTERM;
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A background job of a non-interactive shell starts with SIGINT
            // ignored: the child takes the default actions the user has.
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGTERM, SIG_DFL);
            // A signal mask is inherited through fork, and a blocked signal would stay pending,
            // leaving the child in its endless loop and the parent in waitpid.
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
            while (true) {
                SaveReportFile(path, b);
                SaveReportFile(path, a);
            }
        }
        // A random delay of up to 40 ms spreads the signals over the phases of a save and the gaps
        // between saves.
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 40'000)(random)));
        kill(child, signal);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // The child must end by the signal itself: a save that swallowed it or turned it into a
        // normal exit would fail here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "round " << round;
        const std::string now = Bytes(path);
        // Either text is right, since the signal may come before or after the replacement. Only
        // the size is printed, not the whole content.
        EXPECT_TRUE(now == textA || now == textB) << "round " << round << ": " << now.size() << " bytes";
        ASSERT_EQ(Entries(dir), 1) << "round " << round << ": a temporary file was left behind";
    }
}
} // namespace
