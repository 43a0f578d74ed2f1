// rect2polar-cli: the commands of the benchmark and validation tool without a
// window, for terminals and CI.
#include "cli/Arguments.h"
#include "cli/Commands.h"

#include <iostream>
#include <string>
#include <vector>

namespace {
const char* const Usage =
    "usage: rect2polar-cli VERB [options]\n"
    "verbs:\n"
    "  kernels [--json]  the catalogue: name, precision and alignment digit of every kernel\n"
    "  convert --precision extended|double|single --kernel NAME [--precision-control single|double|extended]\n"
    "          [--rounding nearest|down|up|truncate] [--json] [--bits] (X Y | --stdin)\n";
}

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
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
        throw EUsage("unknown verb '" + verb + "'");
    } catch (const EUsage& e) {
        std::cout.flush();
        std::cerr << "rect2polar-cli: " << e.what() << '\n';
        return 2;
    }
}
