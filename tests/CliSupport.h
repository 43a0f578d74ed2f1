// Runs rect2polar-cli as a separate process and collects what it prints.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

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
