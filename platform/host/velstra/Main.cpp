// velstra: imports through the plug-in as the host would. velstra SUBCOMMAND [options].

#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "Cli.h"

namespace {

// Picks the subcommand named by the first argument from the registered list and runs it with the
// arguments that follow, its result being the exit code; the same list makes the usage text.
void Usage(std::ostream& out) {
    out << "usage: velstra SUBCOMMAND [options]\n";
    for (const velstra::cli::Subcommand& subcommand : velstra::cli::Subcommands()) {
        out << "  velstra " << subcommand.name << " " << subcommand.usage << "\n";
    }
    out << "every subcommand also takes " << velstra::cli::kHostOptionsUsage << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
        // Help that was asked for goes to standard output with 0, a missing subcommand to the
        // error stream with 2.
        Usage(argc < 2 ? std::cerr : std::cout);
        return argc < 2 ? 2 : 0;
    }
    std::vector<std::string> args(argv + 2, argv + argc);
    for (const velstra::cli::Subcommand& subcommand : velstra::cli::Subcommands()) {
        if (subcommand.name == std::string(argv[1])) return subcommand.run(args);
    }
    std::cerr << "velstra: unknown subcommand " << argv[1] << "\n";
    Usage(std::cerr);
    return 2;
}
