// The child processes on POSIX systems: fork and exec with two pipes; a
// child is cancelled with SIGTERM, as from a shell.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <thread>

#include "os/cancel_signal.h"
#include "os/child_process.h"
#include "os/linux/write_all_linux.h"

namespace {

// Owns the child's PID and our two pipe ends. A pid_ of 0 means the child was already waited for
// and status_ holds its result.
class PosixChild : public ChildProcess {
public:
    PosixChild(pid_t pid, int input, int output) : pid_(pid), input_(input), output_(output) {}
    ~PosixChild() override {
        // The order matters: with the output closed first, a child blocked on a full pipe gets a
        // write error instead of hanging the Wait below. The input closes last, because the child
        // takes its end for our death and would cancel.
        if (output_ >= 0) close(output_);
        if (pid_ > 0) Wait();
        if (input_ >= 0) close(input_);
    }
    bool Send(const std::string& bytes) override {
        return WriteAll(input_, bytes.data(), bytes.size());
    }
    std::size_t Read(char* buffer, std::size_t capacity) override {
        for (;;) {
            const ssize_t got = read(output_, buffer, capacity);
            if (got >= 0) return static_cast<std::size_t>(got);
            // A read error is reported like the end of output.
            if (errno != EINTR) return 0;
        }
    }
    void Cancel() override {
        if (pid_ > 0) (void)kill(pid_, SIGTERM);
    }
    int Wait() override {
        if (pid_ <= 0) return status_;
        int raw = 0;
        pid_t ended;
        do {
            ended = waitpid(pid_, &raw, 0);
        } while (ended < 0 && errno == EINTR);
        // Once waited for, the PID may be given to another process: clearing it keeps Cancel from
        // signalling that one and lets a second Wait return the kept status.
        pid_ = 0;
        if (ended < 0) {
            status_ = 1;
        } else if (WIFEXITED(raw)) {
            status_ = WEXITSTATUS(raw);
        } else {
            status_ = ChildKilled;
        }
        return status_;
    }

private:
    pid_t pid_;
    int input_;
    int output_;
    int status_ = 1;
};

}  // namespace

std::string ProgramPath(const char* argv0) {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so the string is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length > 0) return std::string(path, static_cast<std::size_t>(length));
    return argv0;
}

std::unique_ptr<ChildProcess> StartChild(const std::string& program,
                                         const std::vector<std::string>& arguments) {
    // Both of our ends close on exec: a child that inherited another child's
    // input would keep that pipe open after our death.
    int pipeEnds[2];
    int inputEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return nullptr;
    if (pipe2(inputEnds, O_CLOEXEC) != 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return nullptr;
    }
    // Built before the fork, since allocating memory in the child is not async-signal-safe. argv
    // points into the strings of all, which must not change from here on.
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        for (const int end : {pipeEnds[0], pipeEnds[1], inputEnds[0], inputEnds[1]}) close(end);
        return nullptr;
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        dup2(inputEnds[0], STDIN_FILENO);
        // The copies dup2 makes do not close on exec, unlike the pipe ends they come from.
        dup2(pipeEnds[1], STDOUT_FILENO);
        execv(program.c_str(), argv.data());
        // A failed exec reaches the parent as exit status 127 from Wait, not as nullptr. _exit
        // leaves the stdio buffers copied from the parent unflushed.
        _exit(127);
    }
    // While we held a write end of the output pipe ourselves, Read would never see its end.
    close(pipeEnds[1]);
    close(inputEnds[0]);
    return std::make_unique<PosixChild>(pid, inputEnds[1], pipeEnds[0]);
}

std::string ReadFromParent(std::size_t count, bool& complete) {
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        const ssize_t read_ = read(STDIN_FILENO, bytes.data() + got, count - got);
        if (read_ < 0 && errno == EINTR) continue;
        if (read_ <= 0) break;
        got += static_cast<std::size_t>(read_);
    }
    // If the input ends early, the bytes that came are still returned: 60 of 100 gives 60 bytes
    // and complete false.
    complete = got == count;
    bytes.resize(got);
    return bytes;
}

// The parent's SIGTERM reaches the child as a signal of its own; what is
// left to watch is the parent's death.
void WatchParent() {
    // Takes bytes from the same input as ReadFromParent, so it must start after that has returned.
    // Bytes that still arrive are dropped; the end of input or a read error cancels.
    std::thread([] {
        char byte;
        for (;;) {
            const ssize_t got = read(STDIN_FILENO, &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
        }
        SignalCancel();
    }).detach();
}

bool InputIsParentPipe() {
    struct stat input {};
    return fstat(STDIN_FILENO, &input) == 0 && S_ISFIFO(input.st_mode);
}
