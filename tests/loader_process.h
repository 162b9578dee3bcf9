// velmora8-load run as a process of its own in the test's current folder, as
// a script would run it: standard output and standard error each to a pipe
// (read as they come, so that a chatty run never blocks on a full pipe).
#pragma once

#include <sys/types.h>

#include <mutex>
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

// How the process is set up beyond its arguments.
struct LoaderSetup {
    // Standard input and output are a pseudo-terminal instead of a pipe (and
    // /dev/null), as when an operator runs it in a terminal window.
    bool onTerminal = false;
    int columns = 0;  // the terminal's width; 0 leaves the pty's default
    // Not 0: run as this user (and its group), from a copy of the program in
    // the current folder: the build folder may lie where that user cannot go
    // (in root's home, mode 0700, say).
    uid_t user = 0;
    // Extra environment, "NAME=value".
    std::vector<std::string> environment;
};

class LoaderProcess {
public:
    explicit LoaderProcess(const std::vector<std::string>& arguments, bool outOnTerminal = false);
    LoaderProcess(const std::vector<std::string>& arguments, const LoaderSetup& setup);
    ~LoaderProcess();  // kills a process that is still running
    LoaderProcess(const LoaderProcess&) = delete;
    LoaderProcess& operator=(const LoaderProcess&) = delete;

    pid_t pid() const { return pid_; }
    // False once it has ended (it is reaped by Finish only).
    bool Running() const;

    // Types on its terminal (onTerminal), as an operator or a barcode reader.
    void Type(const std::string& text) const;
    // Standard output so far; waits until part has come count times (false
    // once it has ended or timeoutSeconds have passed without).
    std::string OutSoFar() const;
    bool WaitForOut(const std::string& part, int count = 1, int timeoutSeconds = 30) const;

    void Signal(int signal) const;
    // To its whole process group, as a terminal sends Ctrl-C to a job.
    void SignalGroup(int signal) const;
    // Waits at most timeoutSeconds for the end, then kills the process
    // (the result then has exitStatus -1).
    LoaderResult Finish(int timeoutSeconds = 60);

private:
    pid_t pid_ = -1;
    int typeFd_ = -1;
    mutable std::mutex mutex_;
    std::string out_;
    std::string err_;
    std::thread outReader_;
    std::thread errReader_;
};

// Why user cannot run the copy LoaderSetup::user runs (only root may run a
// program as another user; a folder above the current one may be closed to
// others); empty when it can. Makes the copy.
std::string WhyUserCannotRun(uid_t user);

// Runs it to its end.
LoaderResult RunLoader(const std::vector<std::string>& arguments, int timeoutSeconds = 60);
