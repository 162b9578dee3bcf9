// The child processes of a batch: one copy of this program for each board.
// The parent sends each child the firmware it read on the child's standard
// input and keeps that input open as long as it lives; the child takes its
// end for the parent's death. One file per system implements it; the build
// picks the file.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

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
// watches the input and cancels (SignalCancel, as a signal would) once it
// ends, which is when the parent has gone, by whatever death, or once the
// parent asks it to.
std::string ReadFromParent(std::size_t count, bool& complete);
// True when standard input is a pipe, as a parent hands its child: the
// options only a parent gives are refused on anything else.
bool InputIsParentPipe();
void WatchParent();
