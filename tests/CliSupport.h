// Runs rect2polar-cli as a separate process and collects what it prints.
#pragma once

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

struct TCliRun {
    int Exit;
    std::string Out;
};

// input: text for standard input (printf escapes), withStderr: merge it in.
inline TCliRun RunCli(const std::string& args, const std::string& input = "", bool withStderr = true)
{
    std::string command = std::string(R2P_CLI) + " " + args + (withStderr ? " 2>&1" : " 2>/dev/null");
    if (!input.empty())
        command = "printf '" + input + "' | " + command;
    FILE* pipe = popen(command.c_str(), "r");
    TCliRun run{-1, ""};
    char buffer[4096];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.Out.append(buffer, n);
    const int status = pclose(pipe);
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// JSON as the command line writes it, with its keys in the order written,
// so that a test can check the order too.
using TCliJson = nlohmann::ordered_json;

inline std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Every line of --json output as an object; a line that is not one fails.
inline std::vector<TCliJson> ObjectsOf(const std::string& text)
{
    std::vector<TCliJson> objects;
    for (const std::string& line : LinesOf(text)) {
        const TCliJson j = TCliJson::parse(line, nullptr, false);
        EXPECT_TRUE(j.is_object()) << line;
        if (j.is_object())
            objects.push_back(j);
    }
    return objects;
}

// The keys of an object, in the order written.
inline std::vector<std::string> KeysOf(const TCliJson& object)
{
    std::vector<std::string> keys;
    for (const auto& item : object.items())
        keys.push_back(item.key());
    return keys;
}

#include <pty.h>
#include <unistd.h>

// Runs rect2polar-cli with standard output and standard error on a pseudo
// terminal, as a user at a terminal would; the terminal's line discipline
// turns each "\n" into "\r\n".
inline TCliRun RunCliOnTerminal(const std::string& args)
{
    int master = -1;
    const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    if (child < 0)
        return {-1, "forkpty failed"};
    if (child == 0) {
        const std::string command = std::string(R2P_CLI) + " " + args + " </dev/null";
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    TCliRun run{-1, ""};
    char buffer[4096];
    ssize_t n;
    while ((n = read(master, buffer, sizeof buffer)) > 0) // ends with EIO once the child has gone
        run.Out.append(buffer, static_cast<std::size_t>(n));
    close(master);
    int status = 0;
    waitpid(child, &status, 0);
    run.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
