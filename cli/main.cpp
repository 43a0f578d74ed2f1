// rect2polar-cli: the commands of the benchmark and validation tool without a
// window, for terminals and CI (cli/CommandLine.h).
#include "cli/CommandLine.h"
#include "cli/StandardOutput.h"

#include "bench/BenchDataSets.h"

#include <cstring>
#include <iostream>
#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace r2p;
    TStandardOutput output;
    std::streambuf* const terminalOrFile = std::cout.rdbuf(&output);
    const TVerbStreams io{std::cin, std::cout, std::cerr, isatty(STDOUT_FILENO) == 1, isatty(STDERR_FILENO) == 1};
    int result = RunCommandLine(std::vector<std::string>(argv + 1, argv + argc), io);
    std::cout.flush();
    if (output.Error() != 0) {
        std::cerr << "rect2polar-cli: cannot write standard output: " << std::strerror(output.Error()) << '\n';
        result = ExitReportNotWritten;
    }
    std::cout.rdbuf(terminalOrFile);
    ReleaseBenchDataSets(); // the data sets the commands built
    return result;
}
