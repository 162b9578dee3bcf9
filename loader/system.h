// What the loader needs of the operating system beyond the serial link: the
// cancel signals, the terminal and its encoding, child processes for several
// boards, the log's whole-or-nothing append. One file per system implements
// it; the build picks the file.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Makes Ctrl-C and SIGTERM (on Windows the console's Ctrl-C, Ctrl-Break and
// close) set the flag CancelSignalled reads, instead of ending the process.
void InstallCancelHandlers();
bool CancelSignalled();

// True when the stream is a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

// Writes UTF-8 text to the stream in the terminal's encoding (as it is when
// the stream is no terminal, or the terminal takes UTF-8).
void WriteText(std::FILE* stream, std::string_view utf8);

// The path of the running program, to start it again for each board.
std::string ProgramPath(const char* argv0);

// A copy of this program for one board: its standard output comes to us
// through a pipe, its standard error is ours.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // Blocks until some output came; 0 at its end.
    virtual std::size_t Read(char* buffer, std::size_t capacity) = 0;
    // Asks the child to cancel its download the way Ctrl-C does.
    virtual void Cancel() = 0;
    // Waits for the child to end; its exit status (a child killed by a signal
    // counts as cancelled).
    virtual int Wait() = 0;
};
// nullptr when the program cannot be started.
std::unique_ptr<ChildProcess> StartChild(const std::string& program,
                                         const std::vector<std::string>& arguments);

// Appends text to the file, creating it, whole or not at all, even while
// other processes append to it at the same moment. False when it could not.
bool AppendWhole(const std::string& path, const std::string& text);

// The time now as UTC, "2026-01-31T12:34:56Z".
std::string UtcTimestamp();

// The device name the serial link opens for a --port that is no COM1 or
// COM2: as given on POSIX systems; on Windows a COMn with the device
// namespace prefix that COM10 and above need.
std::string SerialDeviceName(const std::string& port);
