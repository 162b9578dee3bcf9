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

// Makes Ctrl-C, SIGTERM and SIGHUP (on Windows the console's Ctrl-C,
// Ctrl-Break and close) set the flag CancelSignalled reads, instead of ending
// the process; a second one does the same.
// Output that nobody reads any more (a pipe into `head`, a parent gone) is
// dropped rather than ending the process half-way through a download.
void InstallCancelHandlers();
bool CancelSignalled();

// Readies the terminal for the live progress lines (on Windows the console's
// handling of the cursor sequences they use).
void PrepareTerminal();

// True when the stream is a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

// Writes UTF-8 text to the stream in the terminal's encoding (as it is when
// the stream is no terminal, or the terminal takes UTF-8).
void WriteText(std::FILE* stream, std::string_view utf8);

// The path of the running program, to start it again for each board.
std::string ProgramPath(const char* argv0);

// A copy of this program for one board: its standard input and output are
// pipes to us, its standard error is ours. Our end of its input stays open
// as long as we live: the child takes its end of file for our death.
class ChildProcess {
public:
    virtual ~ChildProcess() = default;
    // Writes to the child's input; false when it has gone.
    virtual bool Send(const std::string& bytes) = 0;
    // Blocks until some output came; 0 at its end.
    virtual std::size_t Read(char* buffer, std::size_t capacity) = 0;
    // Asks the child to cancel its download the way Ctrl-C does.
    virtual void Cancel() = 0;
    // Waits for the child to end; its exit status, or ChildKilled.
    virtual int Wait() = 0;
};
// Wait's result for a child that a signal ended.
inline constexpr int ChildKilled = -1;
// nullptr when the program cannot be started.
std::unique_ptr<ChildProcess> StartChild(const std::string& program,
                                         const std::vector<std::string>& arguments);

// In a child: reads what the parent sends before anything else, then
// watches the input and cancels (as a signal would) once it ends, which is
// when the parent has gone, by whatever death.
std::string ReadFromParent(std::size_t count, bool& complete);
void WatchParent();

// Whether the log can take a record without waiting: a regular file open
// for appending, or none yet in a folder where it can be made. A FIFO, a
// device, a folder, a file nobody may write, a dangling link are refused.
bool LogIsWritable(const std::string& path);

// Appends text to the file, creating it, whole or not at all, even while
// other processes append to it at the same moment; a last line left without
// its line end gets one first. Never waits on a reader or for long on
// another writer. False when it could not.
bool AppendWhole(const std::string& path, const std::string& text);

// What names the device itself, whatever path leads there (a link, COM1
// and its target, ./P and P); two ports with the same identity are one.
std::string DeviceIdentity(const std::string& device);

// True when the device is this program's own terminal (/dev/tty, or the
// terminal of its standard input, output or error).
bool IsOwnTerminal(const std::string& device);

// Why a permission was refused, as this system has it; who holds a busy
// device, "name, PID n", where the system tells (empty otherwise).
const char* PermissionText();
std::string DeviceHolder(const std::string& device);

// The terminal's width in columns now (Windows: the console's), 0 when unknown.
int TerminalColumns(std::FILE* stream);

// The device name the serial link opens for a --port that is no COM1 or
// COM2: as given on POSIX systems; on Windows every COMn with the device
// namespace prefix (\\.\COM10), which COM10 and above need.
std::string SerialDeviceName(const std::string& port);
