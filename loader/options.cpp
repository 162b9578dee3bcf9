#include "options.h"

#include <CLI/CLI.hpp>

#include "loader_platform.h"
#include "loader_texts.h"

#ifndef VELMORA8_VERSION
#define VELMORA8_VERSION "unknown"
#endif

namespace {

// An empty value (an unset shell variable) is a mistake, never a default.
std::string NotEmpty(const std::string& value) {
    return value.empty() ? DisplayText(loader_texts::EmptyArgument) : std::string();
}

}  // namespace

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
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(NotEmpty);
    app.add_option("-f,--file", options.file, "Firmware file (default: Velmora8.hex here)")
        ->check(NotEmpty);
    app.add_flag("--no-check", options.noCheck, "Send the file unchecked, as the windows do");
    app.add_option("--log", options.log,
                   "Append a JSON record of each board's download to this file")
        ->check(NotEmpty);
    app.add_flag("--json", options.json, "Report every event as one JSON object a line");
    app.add_flag("--list", options.list, "List the serial devices and exit");
    // The parent of several boards starts its children with this; no group
    // keeps it out of --help.
    app.add_option("--from-parent", options.fromParent)->group("");
    app.set_version_flag("--version", std::string("velmora8-load ") + VELMORA8_VERSION);
    app.footer(
        "Example:\n"
        "  velmora8-load --port /dev/ttyUSB0 --file Velmora8.hex --log loads.log\n"
        "Exit status: 0 success, 1 bad usage, 2 port cannot be opened, 3 no answer,\n"
        "4 a line without reply, 5 file cannot be opened, 6 invalid firmware,\n"
        "7 port went away, 8 not all of several boards succeeded, 9 log cannot be\n"
        "written, 130 cancelled (Ctrl-C, SIGTERM, SIGHUP: within a second, the port\n"
        "closed and put back, the record written). The file is read once; the log\n"
        "gets one JSON record a board (lines_sent, lines_total, sha256, outcome).");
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

std::vector<std::string> ChildArguments(const LoaderOptions& options, const std::string& port,
                                        long long size) {
    std::vector<std::string> arguments{"--json", "--port", port, "--from-parent",
                                       std::to_string(size)};
    if (!options.file.empty()) arguments.insert(arguments.end(), {"--file", options.file});
    if (options.noCheck) arguments.push_back("--no-check");
    if (!options.log.empty()) arguments.insert(arguments.end(), {"--log", options.log});
    return arguments;
}
