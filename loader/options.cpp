/*
 * Turns the command line into LoaderOptions and, the other way round, LoaderOptions into the
 * command line of a child process. ParseOptions lets CLI11 check each value by itself, then splits
 * the tags, takes a port from the environment if none was given and checks which options go
 * together. A mistake sets exitNow to 1, so a caller must look at exitNow before it uses the
 * options. ChildArguments writes options that ParseOptions knows, so a change to an option's name
 * or form has to be made in both.
 */
#include "options.h"

#include <CLI/CLI.hpp>
#include <cstdlib>

#include "loader_platform.h"
#include "loader_texts.h"
#include "station_serials.h"
#include "station_texts.h"

#ifndef VELMORA8_VERSION
#define VELMORA8_VERSION "unknown"
#endif

namespace {

// An empty value (an unset shell variable) is a mistake, never a default.
std::string NotEmpty(const std::string& value) {
    // CLI11 takes an empty string from a check as agreement and any other as the error to show;
    // TagText follows the same rule.
    return value.empty() ? DisplayText(loader_texts::EmptyArgument) : std::string();
}

// KEY=VALUE with a key that is not empty.
std::string TagText(const std::string& value) {
    // Only the first '=' counts: "station=" and "a=b=c" pass, "=3" and "station" are refused.
    const std::size_t equals = value.find('=');
    return equals == std::string::npos || equals == 0 ? std::string("KEY=VALUE") : std::string();
}

}  // namespace

ParsedOptions ParseOptions(int argc, char** argv) {
    ParsedOptions parsed;
    LoaderOptions& options = parsed.options;
    CLI::App app{"Loads firmware into Velmora8 boards over a serial line.", "velmora8-load"};
    // expected(1) makes each --port take one value and TakeAll collects the repeats, so "--port
    // COM1 --port COM2" gives two entries. --tag works the same way.
    app.add_option("-p,--port", options.ports,
                   "COM1, COM2, a serial device (/dev/ttyUSB0; on Windows any COMn)\n"
                   "or auto (the one USB adapter). Repeat for several boards at once.\n"
                   "Default: $VELMORA8_PORT, else the port Velmora8.cfg names.")
        ->expected(1)
        ->type_name("PORT")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(NotEmpty);
    app.add_option("-f,--file", options.file, "Firmware file (default: Velmora8.hex here)")
        ->type_name("FILE")
        ->check(NotEmpty);
    app.add_flag("--no-check", options.noCheck, "Send the file unchecked, as the windows do");
    app.add_flag("--check-only", options.checkOnly,
                 "Check the file and show its figures; no port opened");
    app.add_option("--log", options.log, "Append a JSON record of each board to this file")
        ->type_name("FILE")
        ->check(NotEmpty);
    app.add_flag("--json", options.json, "Report every event as one JSON object a line");
    app.add_flag("--list", options.list, "List the serial devices (with --json as JSON)");
    app.add_option("--wait", options.waitSeconds,
                   "Seconds the search for the board lasts (1 to 3600, default 180)")
        ->type_name("SECONDS")
        ->check(CLI::Range(1, 3600).description(""));
    app.add_flag("--repeat", options.repeat,
                 "Station: board after board; the next one is armed by\n"
                 "unplugging and plugging the adapter, or by Enter");
    app.add_option("--count", options.count, "With --repeat: stop after N boards")
        ->type_name("N")
        ->check(CLI::PositiveNumber.description(""));
    app.add_flag("--ask-serial", options.askSerial,
                 "With --repeat: read each board's serial (a barcode) first");
    app.add_flag("--allow-reload", options.allowReload,
                 "With --ask-serial: load a serial again that has loaded a board");
    app.add_option("--serial-pattern", options.serialPattern,
                   "With --ask-serial: take only serials that match the whole\n"
                   "regular expression (ECMAScript), e.g. 'SN-[0-9]{6}'")
        ->type_name("REGEX")
        ->check(NotEmpty);
    app.add_flag("--bell", options.bell,
                 "With --repeat: ring the terminal's bell when a board fails");
    // Kept as plain text during the parse and split into options.tags afterwards, where a key
    // given twice can be noticed.
    std::vector<std::string> tags;
    app.add_option("--tag", tags, "In every event and record (repeatable)")
        ->expected(1)
        ->type_name("KEY=VALUE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(TagText);
    app.add_flag("--quiet", options.quiet, "Only the outcome of each board");
    app.add_flag("--verbose", options.verbose,
                 "Trace every byte sent and received on standard error");
    // The parent of several boards starts its children with these; no group
    // keeps them out of --help.
    app.add_option("--from-parent", options.fromParent)->group("");
    app.add_option("--run-id", options.runId)->group("");
    app.add_option("--auto-device", options.autoDevice)->group("");
    app.set_version_flag("--version", std::string("velmora8-load ") + VELMORA8_VERSION);
    app.footer(
        "Example (a station with a barcode reader):\n"
        "  velmora8-load --port auto --repeat --ask-serial --tag station=3 --log loads.log\n"
        "Exit status: 0 success, 1 bad usage, 2 port cannot be opened, 3 no answer,\n"
        "4 a line without reply, 5 file cannot be opened, 6 invalid firmware,\n"
        "7 port went away, 8 not every board succeeded, 9 log cannot be written,\n"
        "130 cancelled (Ctrl-C, SIGTERM, SIGHUP).");
    // Help and version arrive as exceptions derived from ParseError, so their handlers must stand
    // before the one for it.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        parsed.exitNow = app.exit(help);
    } catch (const CLI::CallForVersion& version) {
        parsed.exitNow = app.exit(version);
    } catch (const CLI::ParseError& error) {
        // Called for the message it prints; the status it returns is dropped, as CLI11 has its own
        // numbers for errors and bad usage is 1 here.
        app.exit(error);
        parsed.exitNow = 1;
        return parsed;
    }
    for (const std::string& tag : tags) {
        // TagText has made sure of an '=' after at least one character. "a=b=c" becomes key a with
        // value b=c. emplace() leaves an existing key alone and says so, which is how a repeated
        // key is found.
        const std::size_t equals = tag.find('=');
        if (!options.tags.emplace(tag.substr(0, equals), tag.substr(equals + 1)).second) {
            std::fprintf(stderr, "--tag %s: %s\n", tag.c_str(),
                         DisplayText(loader_texts::TagTwice).c_str());
            parsed.exitNow = 1;
            return parsed;
        }
    }
    // --port wins: the variable is read only when no port was given. When it is unset, ports stays
    // empty and the choice is left to a later step.
    if (options.ports.empty()) {
        if (const char* port = std::getenv(PortVariable)) {
            // Neither opens a port: an empty variable is no mistake of theirs.
            const bool needsNoPort = options.checkOnly || options.list;
            if (*port == '\0' && !needsNoPort) {
                std::fprintf(stderr, "%s: %s\n", PortVariable, NotEmpty("").c_str());
                parsed.exitNow = 1;
                return parsed;
            }
            if (*port != '\0') options.ports.emplace_back(port);
        }
    }
    // The check on --count lets no 0 through, so a value other than 0 means it was given. "--count
    // 5" without --repeat is refused, and so is --check-only with --repeat.
    const bool stationOnly = options.count != 0 || options.askSerial;
    if ((stationOnly && !options.repeat) || (options.checkOnly && options.repeat)) {
        std::fprintf(stderr, "%s\n", DisplayText(loader_texts::StationOptions).c_str());
        parsed.exitNow = 1;
        return parsed;
    }
    // Options of the serials only a station asking for them has.
    if ((options.allowReload || !options.serialPattern.empty()) && !options.askSerial) {
        std::fprintf(stderr, "--allow-reload, --serial-pattern: %s\n",
                     DisplayText(station_texts::OnlyWithAskSerial).c_str());
        parsed.exitNow = 1;
        return parsed;
    }
    // The pattern is only tried here, so that a bad one is reported as a usage error; the result
    // is not kept and options carries the text alone.
    if (!options.serialPattern.empty()) {
        std::string error;
        if (!SerialPattern(options.serialPattern, error)) {
            std::fprintf(stderr, "--serial-pattern %s: %s\n", options.serialPattern.c_str(),
                         error.c_str());
            parsed.exitNow = 1;
            return parsed;
        }
    }
    if (options.bell && !options.repeat) {
        std::fprintf(stderr, "--bell: %s\n", DisplayText(station_texts::OnlyWithRepeat).c_str());
        parsed.exitNow = 1;
        return parsed;
    }
    // The environment adds at most one port, so more than one means that --port was repeated. As
    // this is refused, ChildArguments passes on no --ask-serial and none of the options that
    // depend on it.
    if (options.askSerial && options.ports.size() > 1) {
        std::fprintf(stderr, "--ask-serial: %s\n",
                     DisplayText(loader_texts::SerialOnePort).c_str());
        parsed.exitNow = 1;
    }
    return parsed;
}

std::vector<std::string> ChildArguments(const LoaderOptions& options, const std::string& port,
                                        long long size) {
    // A child reports in JSON and serves the one port given here, whatever options.ports holds.
    // The size travels as the value of --from-parent.
    std::vector<std::string> arguments{"--json", "--port", port, "--from-parent",
                                       std::to_string(size)};
    // An empty name is left out, as NotEmpty would refuse it in the child; the same goes for
    // --log.
    if (!options.file.empty()) arguments.insert(arguments.end(), {"--file", options.file});
    if (options.noCheck) arguments.push_back("--no-check");
    if (!options.log.empty()) arguments.insert(arguments.end(), {"--log", options.log});
    arguments.insert(arguments.end(), {"--wait", std::to_string(options.waitSeconds)});
    // A key holds no '=', having been cut at the first one, so the child splits the text into the
    // same pair: a and b=c travel as "a=b=c".
    for (const auto& [key, value] : options.tags) {
        arguments.insert(arguments.end(), {"--tag", key + "=" + value});
    }
    if (!options.runId.empty()) arguments.insert(arguments.end(), {"--run-id", options.runId});
    // The adapter --port auto chose at the start: a child looks for none again.
    if (!options.autoDevice.empty()) {
        arguments.insert(arguments.end(), {"--auto-device", options.autoDevice});
    }
    if (options.verbose) arguments.push_back("--verbose");
    if (options.repeat) arguments.push_back("--repeat");
    // 0 stands for no count given, and the child's own check would refuse it.
    if (options.count > 0)
        arguments.insert(arguments.end(), {"--count", std::to_string(options.count)});
    return arguments;
}
