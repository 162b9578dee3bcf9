#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "os/cancel_signal.h"
#include "os/hooks.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How often the wait looks at the clock and the cancel flag.
constexpr int PassMs = 50;

struct Descriptor {
    int fd = -1;
    ~Descriptor() { Close(); }
    void Close() {
        if (fd >= 0) close(fd);
        fd = -1;
    }
};

// The loader's environment with the hook's variables set over it.
std::vector<std::string> EnvironmentFor(const std::map<std::string, std::string>& variables) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        if (variables.count(text.substr(0, text.find('='))) == 0) entries.push_back(text);
    }
    for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
    return entries;
}

}  // namespace

HookResult RunHook(const std::string& command,
                   const std::map<std::string, std::string>& environment, const std::string& input,
                   std::chrono::milliseconds limit) {
    HookResult result;
    // A socket pair for its input: a hook that does not read it must not
    // make our write raise SIGPIPE.
    int inputPair[2];
    int outputPipe[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, inputPair) != 0) return result;
    Descriptor inputOurs{inputPair[0]};
    Descriptor inputTheirs{inputPair[1]};
    if (pipe2(outputPipe, O_CLOEXEC) != 0) return result;
    Descriptor outputOurs{outputPipe[0]};
    Descriptor outputTheirs{outputPipe[1]};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputTheirs.fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputTheirs.fd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, outputTheirs.fd, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, and the signals as a fresh shell has them.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT})
        sigaddset(&defaults, signal);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> entries = EnvironmentFor(environment);
    std::vector<char*> envp;
    for (std::string& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string shell = "/bin/sh";
    std::string dashC = "-c";
    std::string text = command;
    char* argv[] = {shell.data(), dashC.data(), text.data(), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, shell.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) return result;
    inputTheirs.Close();
    outputTheirs.Close();

    std::size_t written = 0;
    if (input.empty()) shutdown(inputOurs.fd, SHUT_WR);
    fcntl(inputOurs.fd, F_SETFL, O_NONBLOCK);
    fcntl(outputOurs.fd, F_SETFL, O_NONBLOCK);
    std::string output;
    // Reads what the output holds now; false at its end.
    const auto drain = [&] {
        char chunk[4096];
        for (;;) {
            const ssize_t got = read(outputOurs.fd, chunk, sizeof chunk);
            if (got > 0) {
                if (output.size() < sizeof chunk)
                    output.append(chunk, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            return got < 0 && errno == EAGAIN;
        }
    };
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const bool writing = written < input.size();
        pollfd watched[2] = {{outputOurs.fd, POLLIN, 0}, {writing ? inputOurs.fd : -1, POLLOUT, 0}};
        poll(watched, 2, PassMs);
        if (outputOurs.fd >= 0 && watched[0].revents != 0 && !drain()) outputOurs.Close();
        if (writing && watched[1].revents != 0) {
            const ssize_t put =
                send(inputOurs.fd, input.data() + written, input.size() - written, MSG_NOSIGNAL);
            if (put > 0) written += static_cast<std::size_t>(put);
            // A hook that stops reading gets no more; that is its business.
            if (put < 0 && errno != EINTR && errno != EAGAIN) written = input.size();
            if (written == input.size()) shutdown(inputOurs.fd, SHUT_WR);
        }
        // Ended, but left a zombie, so that its group cannot be reused yet.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid) {
            break;
        }
        const bool cancelled = CancelSignalled();
        if (cancelled || Clock::now() >= deadline) {
            // It, and whatever it started in its group.
            kill(-pid, SIGKILL);
            int ignored = 0;
            while (waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
            }
            if (outputOurs.fd >= 0) drain();
            result.end = cancelled ? HookResult::End::Cancelled : HookResult::End::TimedOut;
            result.firstLine = FirstLine(output);
            return result;
        }
    }
    // All it wrote before its end is in the pipe by now; a program it left
    // running may keep the pipe open, so only what is there is taken.
    if (outputOurs.fd >= 0) drain();
    int waitStatus = 0;
    while (waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
    }
    result.firstLine = FirstLine(output);
    if (WIFEXITED(waitStatus)) {
        result.end = HookResult::End::Exited;
        result.status = WEXITSTATUS(waitStatus);
    } else {
        result.end = HookResult::End::Killed;
        result.status = WIFSIGNALED(waitStatus) ? WTERMSIG(waitStatus) : -1;
    }
    return result;
}
