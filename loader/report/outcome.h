// How one board's download ended, the exit status each outcome gives, and the
// names the reports and the JSON use for it.
#pragma once

#include <optional>
#include <string>

enum class Outcome {
    Success,
    PortCannotBeOpened,
    ProbeUnanswered,  // the board never answered the probe
    LineUnanswered,   // a line got no reply
    FileCannotBeOpened,
    InvalidFirmware,
    PortWentAway,        // the device vanished during the download
    Lost,                // a board's child process ended by a signal, without its outcome
    LogCannotBeWritten,  // refused before anything was sent, or a record that failed after
    Cancelled,
    LineRefused,    // --expect-reply: the board answered a line with another byte
    RefusedByHook,  // --before-board said no; nothing was sent
    // At a station, refused before anything is sent: the serial has loaded a
    // board already, or is no serial this station takes.
    SerialAlreadyLoaded,
    SerialRefused,
};

inline constexpr int ExitSuccess = 0;
inline constexpr int ExitUsage = 1;
inline constexpr int ExitPortCannotBeOpened = 2;
inline constexpr int ExitSeveralFailed = 8;
inline constexpr int ExitLogCannotBeWritten = 9;
inline constexpr int ExitLineRefused = 10;
// --verify-log: the log's chain does not hold (or the log cannot be read).
inline constexpr int ExitLogChainBroken = 11;
inline constexpr int ExitCancelled = 130;

int ExitStatus(Outcome outcome);
// "success", "port-cannot-be-opened", ... as the JSON events and the log have it.
const char* OutcomeName(Outcome outcome);
// What the operator reads for it: German, in code page 1252. The name as
// OutcomeName gives it; nullptr for a name that is none.
const char* OutcomeText(const std::string& name);
