/*
 * Starts the program under test with fork and execve and collects its output while it runs. The
 * constructor sets up a pipe or pseudo-terminal, and two reader threads drain standard output and
 * standard error into strings guarded by one mutex, which OutSoFar and WaitForOut look at
 * meanwhile. Finish reaps the child, joins the readers and then hands out the result; the
 * destructor does the same after a kill if nobody called it.
 */
#include "loader_process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>

extern char** environ;

#ifndef VELMORA8_LOAD_PROGRAM
#error "VELMORA8_LOAD_PROGRAM names the program under test"
#endif

namespace {

// Runs on a reader thread and owns fd, which it closes at the end. The lock is taken just for the
// append, so a read waiting for output does not hold up OutSoFar.
void Drain(int fd, std::string& into, std::mutex& mutex) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // A terminal's master reads EIO once the program has closed its side.
        if (got <= 0) break;
        const std::lock_guard lock(mutex);
        into.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
}

// The program under test copied into the current folder, where another user
// may run it; its path.
std::string CopyForAnotherUser() {
    namespace fs = std::filesystem;
    const fs::path copy = fs::current_path() / "velmora8-load";
    // A copy already in the folder is used again, so WhyUserCannotRun and a later LoaderProcess in
    // the same folder share one.
    if (!fs::exists(copy)) {
        fs::copy_file(VELMORA8_LOAD_PROGRAM, copy);
        fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    }
    return copy.string();
}

}  // namespace

// Splits at LF alone: on a terminal the CR stays at the end of a line, and redraws divided by CR
// count as one line.
std::vector<std::string> LoaderResult::OutLines() const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

LoaderProcess::LoaderProcess(const std::vector<std::string>& arguments, bool outOnTerminal)
    : LoaderProcess(arguments, LoaderSetup{outOnTerminal, 0, 0, {}}) {}

LoaderProcess::LoaderProcess(const std::vector<std::string>& arguments, const LoaderSetup& setup) {
    int outPipe[2];
    int errPipe[2];
    if (setup.onTerminal) {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(setup.columns);
        if (openpty(&outPipe[0], &outPipe[1], nullptr, nullptr,
                    setup.columns > 0 ? &size : nullptr) != 0) {
            throw std::runtime_error("openpty");
        }
        // A second descriptor of the master for Type, since Drain closes the first one when the
        // output ends.
        typeFd_ = fcntl(outPipe[0], F_DUPFD_CLOEXEC, 0);
        // openpty sets no close-on-exec flag. Without it the program would keep the master and a
        // spare slave open; the copies made by dup2 do not carry the flag and survive.
        fcntl(outPipe[0], F_SETFD, FD_CLOEXEC);
        fcntl(outPipe[1], F_SETFD, FD_CLOEXEC);
    } else if (pipe2(outPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    if (pipe2(errPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> all{setup.user != 0 ? CopyForAnotherUser() : VELMORA8_LOAD_PROGRAM};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of all, which must not change from here until execve.
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // The extra variables in place of any of the same name.
    std::vector<std::string> extra = setup.environment;
    const auto overridden = [&extra](const char* variable) {
        for (const std::string& own : extra) {
            // The name is kept with its '=', so "PATH=" does not match a variable called PATHS.
            // Entries must therefore have the form NAME=value.
            const std::string name = own.substr(0, own.find('=') + 1);
            if (std::strncmp(variable, name.c_str(), name.size()) == 0) return true;
        }
        return false;
    };
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (!overridden(*variable)) environment.push_back(*variable);
    }
    for (std::string& variable : extra) environment.push_back(variable.data());
    environment.push_back(nullptr);
    // The argument and environment arrays are complete before fork: the child has just the calling
    // thread, and a heap lock held by another one would stay locked there for good.
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        if (setup.onTerminal) dup2(outPipe[1], STDIN_FILENO);
        dup2(outPipe[1], STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        // Its own process group, as a job a shell starts: a signal meant for
        // it never reaches the test.
        setpgid(0, 0);
        // The groups go first, because after setuid the process no longer has the right to change
        // them.
        if (setup.user != 0 &&
            (setgroups(0, nullptr) != 0 || setgid(setup.user) != 0 || setuid(setup.user) != 0))
            _exit(126);
        execve(argv[0], argv.data(), environment.data());
        _exit(127);
    }
    // The parent must give up its write ends, or the readers would wait for an end of output that
    // never comes.
    close(outPipe[1]);
    close(errPipe[1]);
    outReader_ = std::thread(Drain, outPipe[0], std::ref(out_), std::ref(mutex_));
    errReader_ = std::thread(Drain, errPipe[0], std::ref(err_), std::ref(mutex_));
}

// Finish sets pid_ to -1, so this acts on a process nobody finished. It must also join the
// readers, as destroying a joinable std::thread ends the whole test program.
LoaderProcess::~LoaderProcess() {
    if (pid_ > 0) {
        kill(-pid_, SIGKILL);
        Finish(10);
    }
}

void LoaderProcess::Type(const std::string& text) const {
    if (typeFd_ >= 0) (void)!write(typeFd_, text.data(), text.size());
}

std::string LoaderProcess::OutSoFar() const {
    const std::lock_guard lock(mutex_);
    return out_;
}

// Counts occurrences that do not overlap in the whole output on each round, so text from before
// the call counts too. part must not be empty, as the search moves on by its size.
bool LoaderProcess::WaitForOut(const std::string& part, int count, int timeoutSeconds) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    for (;;) {
        const std::string out = OutSoFar();
        int found = 0;
        for (std::size_t at = out.find(part); at != std::string::npos;
             at = out.find(part, at + part.size()))
            ++found;
        if (found >= count) return true;
        if (!Running() || std::chrono::steady_clock::now() >= deadline) return false;
        poll(nullptr, 0, 10);
    }
}

bool LoaderProcess::Running() const {
    if (pid_ <= 0) return false;
    siginfo_t info{};
    // WNOWAIT leaves an ended child to be reaped by Finish. With WNOHANG and nothing to report,
    // si_pid stays 0, which means still running.
    return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid == 0;
}

void LoaderProcess::Signal(int signal) const {
    // The guard matters after Finish: kill with -1 would signal every process the user may signal.
    if (pid_ > 0) kill(pid_, signal);
}

void LoaderProcess::SignalGroup(int signal) const {
    if (pid_ > 0) kill(-pid_, signal);
}

LoaderResult LoaderProcess::Finish(int timeoutSeconds) {
    LoaderResult result;
    int raw = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    while (pid_ > 0) {
        const pid_t ended = waitpid(pid_, &raw, WNOHANG);
        if (ended == pid_) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            // The whole group: a loader of several boards has children that
            // hold the output pipes too.
            kill(-pid_, SIGKILL);
            waitpid(pid_, &raw, 0);
            break;
        }
        // Nothing to wait on but the child itself: look again shortly.
        poll(nullptr, 0, 20);
    }
    pid_ = -1;
    // The readers end once the last holder of the write ends is gone. After the joins nobody else
    // writes out_ and err_, so they are read below without the lock.
    if (outReader_.joinable()) outReader_.join();
    if (errReader_.joinable()) errReader_.join();
    if (typeFd_ >= 0) close(typeFd_);
    typeFd_ = -1;
    // An end by a signal, the SIGKILL above included, has no exit status and gives -1.
    result.exitStatus = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = out_;
    result.err = err_;
    return result;
}

std::string WhyUserCannotRun(uid_t user) {
    if (geteuid() != 0) return "only root may run a program as user " + std::to_string(user);
    const std::string copy = CopyForAnotherUser();
    // Asked as that user, in a child.
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        // Statuses 2 (could not become the user) and 1 (may not run the copy) both lead to the
        // text below; 0 gives the empty answer. access asks for the real user, which setuid called
        // by root changes as well.
        if (setgroups(0, nullptr) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(2);
        _exit(access(copy.c_str(), X_OK) == 0 ? 0 : 1);
    }
    int raw = 0;
    while (waitpid(child, &raw, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(raw) && WEXITSTATUS(raw) == 0) return {};
    return "user " + std::to_string(user) + " cannot run " + copy +
           " (a folder above it is closed to others)";
}

LoaderResult RunLoader(const std::vector<std::string>& arguments, int timeoutSeconds) {
    LoaderProcess process(arguments);
    return process.Finish(timeoutSeconds);
}
