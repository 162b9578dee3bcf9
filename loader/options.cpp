#include "options.h"

#include <CLI/CLI.hpp>

#ifndef VELMORA8_VERSION
#define VELMORA8_VERSION "unknown"
#endif

ParsedOptions ParseOptions(int argc, char** argv) {
    ParsedOptions parsed;
    LoaderOptions& options = parsed.options;
    CLI::App app{"Loads firmware into Velmora8 boards over a serial line.", "velmora8-load"};
    app.add_option("-p,--port", options.ports,
                   "COM1 or COM2 as the windows mean them, or a serial device\n"
                   "(/dev/ttyUSB0, /dev/serial/by-id/...; on Windows any COMn).\n"
                   "Repeat to load several boards at once.\n"
                   "Default: the port Velmora8.cfg names.")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("-f,--file", options.file, "Firmware file (default: Velmora8.hex here)");
    app.add_flag("--no-check", options.noCheck, "Send the file unchecked, as the windows do");
    app.add_option("--log", options.log,
                   "Append a JSON record of each board's download to this file");
    app.add_flag("--json", options.json, "Report every event as one JSON object a line");
    app.add_flag("--list", options.list, "List the serial devices and exit");
    app.set_version_flag("--version", std::string("velmora8-load ") + VELMORA8_VERSION);
    app.footer(
        "Example:\n"
        "  velmora8-load --port /dev/ttyUSB0 --file Velmora8.hex\n"
        "Exit status: 0 success, 1 bad usage, 2 port cannot be opened, 3 no answer,\n"
        "4 a line without reply, 5 file cannot be opened, 6 invalid firmware,\n"
        "8 not all of several boards succeeded, 130 cancelled.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        parsed.exitNow = app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        parsed.exitNow = app.exit(version);
    } catch (const CLI::ParseError& error) {
        app.exit(error);
        parsed.exitNow = 1;
    }
    return parsed;
}

std::vector<std::string> ChildArguments(const LoaderOptions& options, const std::string& port) {
    std::vector<std::string> arguments{"--json", "--port", port};
    if (!options.file.empty()) arguments.insert(arguments.end(), {"--file", options.file});
    if (options.noCheck) arguments.push_back("--no-check");
    if (!options.log.empty()) arguments.insert(arguments.end(), {"--log", options.log});
    return arguments;
}
