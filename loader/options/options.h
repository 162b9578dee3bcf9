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
    // take only serials matching the whole pattern (ECMAScript; also a job's
    // serial_pattern); ring the terminal's bell when a board fails.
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

    // Only the released image: the SHA-256 the file must have (64 hex
    // digits, lower case once parsed; empty: any), from --expect-sha256 or
    // the job.
    std::string expectSha256;
    std::string job;     // --job FILE: a released job, empty for none
    std::string jobKey;  // --job-key PUBLIC.pem: the job's signature must verify
    // Once the job was read: its SHA-256 and the fingerprint of the key its
    // signature verified with (a batch's parent hands both to its
    // children), or why it cannot be used (exit 6, nothing sent).
    std::string jobSha256;
    std::string jobKeySha256;
    std::string jobRefusal;
    // The one reply each line must get; none: any reply, as in the windows.
    std::optional<unsigned char> expectReply;
    // The factory's programs before and after each board, and how long
    // each may take (at most HookTimeLimit).
    std::string beforeBoard;
    std::string afterBoard;
    int hookSeconds = 30;
    // The log: a link is followed only when asked for; --verify-log checks
    // a log's chain and loads nothing.
    bool logFollowLinks = false;
    std::string verifyLog;
    // --report LOG...: the yield report over these logs ("-": standard
    // input), grouped by each --by key; --since/--until as given (ISO 8601);
    // --html the page to write. No port is opened.
    std::vector<std::string> report;
    std::vector<std::string> reportBy;
    std::string since;
    std::string until;
    std::string html;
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

// The options a batch's parent gives its child (--from-parent, --run-id,
// --auto-device) are taken only with the parent's pipe on standard input
// and a firmware size the loader could have sent: the first given without,
// or nullptr when none is.
const char* ChildOptionWithoutParent(const LoaderOptions& options, bool parentPipe);
// Checked before anything else is done: exit status 1, with the message
// printed, when such an option was given by hand.
std::optional<int> RefuseChildOptionsByHand(const LoaderOptions& options);

// The arguments that give a child the same job for one of the ports, the
// firmware of size bytes (-1: none) to come on its standard input.
std::vector<std::string> ChildArguments(const LoaderOptions& options, const std::string& port,
                                        long long size);
