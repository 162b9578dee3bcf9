// The loader's command line, parsed with CLI11.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct LoaderOptions {
    std::vector<std::string> ports;  // empty: the port "Velmora8.cfg" names
    std::string file;                // empty: "Velmora8.hex" in the current folder
    bool noCheck = false;
    std::string log;
    bool json = false;
    bool list = false;
};

// The options, or the exit status when the program is done already: 0
// after --help or --version, 1 after bad usage (both printed).
struct ParsedOptions {
    LoaderOptions options;
    std::optional<int> exitNow;
};
ParsedOptions ParseOptions(int argc, char** argv);

// The arguments that give a child the same job for one of the ports.
std::vector<std::string> ChildArguments(const LoaderOptions& options, const std::string& port);
