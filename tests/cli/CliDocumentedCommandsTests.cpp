// Every rect2polar-cli command that the README, the pages under docs/ and
// the manual page show is one the command line takes as written: its words
// are parsed and planned (every option and value checked) without running
// anything. The README's tour is also run for its output
// (readme_commands_run_as_shown).
#include "cli/CommandLine.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace r2p;

namespace {
struct TShownCommand {
    std::string File;
    std::string Line;
};

// The words after "rect2polar-cli" of each "$ ... rect2polar-cli ..." line
// of a file; a manual page's "\-" is a "-", and a redirection ends the words.
std::vector<TShownCommand> ShownCommands(const std::string& path)
{
    std::ifstream in(std::string(R2P_SOURCE_DIR) + "/" + path);
    std::vector<TShownCommand> commands;
    const std::regex shown(R"(^\s*\$ (\./build/)?rect2polar-cli (.*)$)");
    for (std::string line; std::getline(in, line);) {
        for (std::size_t at; (at = line.find("\\-")) != std::string::npos;)
            line.replace(at, 2, "-");
        std::smatch m;
        if (std::regex_match(line, m, shown))
            commands.push_back({path, m[2].str()});
    }
    return commands;
}

std::vector<std::string> Words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) {
        if (w == ">" || w == "|" || w == "2>&1")
            break;
        words.push_back(w);
    }
    return words;
}

TEST(DocumentedCommands, EachIsACommandTheCommandLineTakes)
{
    std::vector<TShownCommand> commands;
    for (const char* file : {"README.md", "docs/rect2polar-cli.md", "docs/rect2polar-kernel.md", "docs/measurements.md",
                             "packaging/rect2polar-cli.1"}) {
        const std::vector<TShownCommand> found = ShownCommands(file);
        commands.insert(commands.end(), found.begin(), found.end());
    }
    // The README's tour, the CLI's page and the manual page's examples.
    ASSERT_GE(commands.size(), 15u);
    for (const TShownCommand& c : commands) {
        std::istringstream in;
        std::ostringstream out, err;
        const int exit = RunCommandLine(Words(c.Line), TVerbStreams{in, out, err}, true);
        EXPECT_EQ(exit, 0) << c.File << ": rect2polar-cli " << c.Line << "\n" << err.str();
        EXPECT_EQ(err.str(), "") << c.File << ": rect2polar-cli " << c.Line;
        EXPECT_EQ(out.str(), "") << c.File << ": rect2polar-cli " << c.Line;
    }
    // A command with a wrong option is refused, so the test can fail.
    std::istringstream in;
    std::ostringstream out, err;
    EXPECT_EQ(RunCommandLine(Words("validate --precision double --kernel X --no-such-option"),
                             TVerbStreams{in, out, err}, true),
              2);
}
} // namespace
