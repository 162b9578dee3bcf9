// The factory's own programs around each board: a command run through the
// system's shell (sh -c; on Windows cmd /v:on /s /c, where a variable
// written !NAME! is expanded after the line is parsed) with what it needs to know in
// environment variables, never in its command text (a serial is outside
// input), the given bytes on its standard input, and its standard output
// and error taken together. It runs in a process group (a job object) of
// its own, so that a time-out or a cancel ends it and whatever it started.
// One file per system implements RunHook; the build picks the file.
#pragma once

#include <chrono>
#include <map>
#include <string>

// A hook that has not ended by then is taken to have said no.
inline constexpr std::chrono::seconds HookTimeLimit{30};

struct HookResult {
    enum class End {
        Exited,      // it ended by itself; status holds its exit status
        TimedOut,    // it was ended at the time limit
        Cancelled,   // a cancel signal came while it ran; it was ended
        NotStarted,  // the shell could not be started
        Killed,      // a signal ended it (POSIX)
    };
    End end = End::NotStarted;
    int status = -1;
    std::string firstLine;  // its first line of output, without the line end
    bool Succeeded() const { return end == End::Exited && status == 0; }
};

// Runs command with the loader's environment plus environment, input on
// its standard input (then its end), for at most limit.
HookResult RunHook(const std::string& command,
                   const std::map<std::string, std::string>& environment, const std::string& input,
                   std::chrono::milliseconds limit);

// The first line of output, of at most this many bytes, is kept.
inline constexpr std::size_t HookLineBytes = 200;
// The first line of text: up to the first line end (CR or LF), cut at
// HookLineBytes.
std::string FirstLine(const std::string& output);
