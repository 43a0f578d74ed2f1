// rect2polar-cli: the commands of the benchmark and validation tool without a
// window, for terminals and CI.
#include "cli/Arguments.h"
#include "cli/Commands.h"

#include "bench/BenchDataSets.h"
#include "report/ReportFile.h"

#include <iostream>
#include <string>
#include <vector>

namespace {
const char* const Usage =
    "usage: rect2polar-cli VERB [options]\n"
    "verbs:\n"
    "  kernels [--json]  the catalogue: name, precision and alignment digit of every kernel\n"
    "  convert --precision extended|double|single --kernel NAME [--precision-control single|double|extended]\n"
    "          [--rounding nearest|down|up|truncate] [--json] [--bits] (X Y | --stdin)\n"
    "  validate [--precision P] (--kernel NAME | --all) [--precision-control ...] [--rounding ...]\n"
    "           [--settle-ms N] [--report FILE] [--json]\n"
    "  benchmark [--precision P] (--kernel NAME | --all | --bench-test) [--precision-control ...]\n"
    "           [--rounding ...] [--report FILE] [--json]\n"
    "  report sort|spread|clean FILE [--json] [--output FILE]\n"
    "  accuracy [--precision P] (--kernel NAME | --all) [--points N] [--seed S] [--precision-control ...]\n"
    "           [--rounding ...] [--json]\n"
    "exit codes: 0 success, 1 a Failed verdict or failure line, 2 bad arguments, 3 a trapped exception (convert)\n";
}

namespace {
int Run(std::vector<std::string> args);
}

int main(int argc, char** argv)
{
    const int result = Run(std::vector<std::string>(argv + 1, argv + argc));
    // Program end: the data sets the commands built are released.
    ReleaseBenchDataSets();
    return result;
}

namespace {
int Run(std::vector<std::string> args)
{
    if (args.empty() || args[0] == "--help" || args[0] == "-h") {
        std::cout << Usage;
        return args.empty() ? 2 : 0;
    }
    const std::string verb = args[0];
    args.erase(args.begin());
    try {
        if (verb == "kernels")
            return KernelsCommand(args, std::cout);
        if (verb == "convert")
            return ConvertCommand(args, std::cin, std::cout);
        if (verb == "validate")
            return ValidateCommand(args, std::cout);
        if (verb == "benchmark")
            return BenchmarkCommand(args, std::cout, std::cerr);
        if (verb == "accuracy")
            return AccuracyCommand(args, std::cout);
        if (verb == "report")
            return ReportCommand(args, std::cout);
        throw EUsage("unknown verb '" + verb + "'");
    } catch (const EUsage& e) {
        std::cout.flush();
        std::cerr << "rect2polar-cli: " << e.what() << '\n';
        return 2;
    } catch (const std::exception& e) {
        // A report file that could not be written, and the like.
        std::cout.flush();
        std::cerr << "rect2polar-cli: " << e.what() << '\n';
        return 1;
    }
}
} // namespace
