// The loader's command line, parsed with CLI11 into LoaderOptions: each
// option's value checked as it is read, then the options checked as a whole.
// Nothing is printed, opened or read here but the environment's
// VELMORA8_PORT: --help and --version come back as the text to print, a
// usage error as a value (report/usage_texts.h says it). A job file named
// with --job is read between the two steps, by the caller (job/job.h), as
// the options a job gives are checked with the others.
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

// Which of the options that a job also gives came on the command line.
struct GivenOptions {
    bool file = false;
    bool expectSha256 = false;
    bool wait = false;
    bool expectReply = false;
    bool serialPattern = false;
    bool ports = false;
};

// What is wrong with a command line; value and detail as each says.
enum class UsageFault {
    CommandLine,        // refused by the parser itself: detail holds its message
    EmptyValue,         // value: the option given an empty value (an unset variable)
    TagTwice,           // value: the --tag whose key came before
    JobKeyWithoutJob,   // --job-key without --job
    JobContradicts,     // value: the option the job says otherwise ("--tag KEY" for a tag)
    PortVariableEmpty,  // VELMORA8_PORT set but empty, where a port is needed
    StationOptions,     // --count or --ask-serial without --repeat, --check-only with it
    ReportOptions,      // --by, --since, --until or --html without --report; --report with
                        // --repeat, --check-only or --list
    NamedTwice,         // value: a log or key that --report or --by names twice
    OnlyWithAskSerial,  // --allow-reload or --serial-pattern without --ask-serial
    BadSerialPattern,   // value: the pattern; detail: why it is none, as the library says
    BellWithoutRepeat,  // --bell without --repeat
    SerialOnePort,      // --ask-serial with several ports
    ChildOptionByHand,  // value: an option only a batch's parent gives its child
};
struct UsageError {
    UsageFault fault = UsageFault::CommandLine;
    std::string value;
    std::string detail;
};

// The options, or, with exitNow, the exit status when the program is done
// already: 0 after --help or --version (text holds what to print on
// standard output), 1 after bad usage (error says what).
struct ParsedOptions {
    LoaderOptions options;
    GivenOptions given;
    std::optional<int> exitNow;
    std::string text;
    std::optional<UsageError> error;
    // Ends the parse with the usage error.
    void Refuse(UsageError why);
};
// The options as given, each checked alone, the tags taken apart and a
// --job-key without --job refused.
ParsedOptions ParseOptions(int argc, char** argv);
// The options as a whole, once a job has given its own (when parsed is
// done already, nothing): the port from VELMORA8_PORT when none was given,
// then the combinations that do not go together refused.
void CompleteOptions(ParsedOptions& parsed);

// The arguments that give a child the same job for one of the ports, the
// firmware of size bytes (-1: none) to come on its standard input.
std::vector<std::string> ChildArguments(const LoaderOptions& options, const std::string& port,
                                        long long size);
