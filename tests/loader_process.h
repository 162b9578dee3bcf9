// velmora8-load run as a process of its own in the test's current folder, as
// a script would run it: standard output and standard error each to a pipe
// (read as they come, so that a chatty run never blocks on a full pipe).
#pragma once

#include <sys/types.h>

#include <string>
#include <thread>
#include <vector>

struct LoaderResult {
    int exitStatus = -1;  // -1: ended by a signal
    std::string out;
    std::string err;
    // Standard output split into its lines.
    std::vector<std::string> OutLines() const;
};

class LoaderProcess {
public:
    // outOnTerminal: standard output is a pseudo-terminal instead of a pipe,
    // as when an operator runs it in a terminal window.
    explicit LoaderProcess(const std::vector<std::string>& arguments, bool outOnTerminal = false);
    ~LoaderProcess();  // kills a process that is still running
    LoaderProcess(const LoaderProcess&) = delete;
    LoaderProcess& operator=(const LoaderProcess&) = delete;

    void Signal(int signal) const;
    // Waits at most timeoutSeconds for the end, then kills the process
    // (the result then has exitStatus -1).
    LoaderResult Finish(int timeoutSeconds = 60);

private:
    pid_t pid_ = -1;
    std::string out_;
    std::string err_;
    std::thread outReader_;
    std::thread errReader_;
};

// Runs it to its end.
LoaderResult RunLoader(const std::vector<std::string>& arguments, int timeoutSeconds = 60);
