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
