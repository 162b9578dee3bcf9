// The loader's command line, parsed with CLI11.
#pragma once

#include <map>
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
    bool checkOnly = false;  // the file's check alone, no port opened
    int waitSeconds = 180;   // how long the search for the board lasts
    bool repeat = false;     // station mode: board after board
    int count = 0;           // with repeat: stop after this many boards; 0 never
    bool askSerial = false;  // read each board's serial from the terminal
    std::map<std::string, std::string> tags;
    bool quiet = false;
    bool verbose = false;
    // At a station: load a serial again that has loaded a board already;
    // take only serials matching the whole pattern (ECMAScript); ring the
    // terminal's bell when a board fails.
    bool allowReload = false;
    std::string serialPattern;
    bool bell = false;
    // The device --port auto chose (set once, at the start, and handed to a
    // batch's children); empty otherwise.
    std::string autoDevice;
    // The run's id, the same in every record of the run; a batch's parent
    // hands its own to its children.
    std::string runId;
    // In a child of several boards: the firmware's size in bytes, sent by
    // the parent on standard input (-1: the file could not be opened).
    std::optional<long long> fromParent;
};

// The port when none is given on the command line, before Velmora8.cfg's.
inline constexpr char PortVariable[] = "VELMORA8_PORT";

// The options, or the exit status when the program is done already: 0
// after --help or --version, 1 after bad usage (both printed).
struct ParsedOptions {
    LoaderOptions options;
    std::optional<int> exitNow;
};
ParsedOptions ParseOptions(int argc, char** argv);

// The arguments that give a child the same job for one of the ports, the
// firmware of size bytes (-1: none) to come on its standard input.
std::vector<std::string> ChildArguments(const LoaderOptions& options, const std::string& port,
                                        long long size);
