// The loader's system part on POSIX systems. The signal handler only sets a
// flag; the download's own cancel runs at its next pass. The handler is
// installed without SA_RESTART so that a wait in poll() returns at once.
// Nothing here waits for ever: the log is opened non-blocking and locked
// with a bounded wait, so no FIFO and no stuck writer can hold the port.
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

#include "loader_texts.h"
#include "pause.h"
#include "system.h"

namespace {

// Set by the handlers and by the thread that watches a batch's parent.
std::atomic<int> cancelSignalled{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void OnCancelSignal(int) { cancelSignalled = 1; }

// Another appender holds the log's lock no longer than its record takes;
// one that holds it longer is stuck, and the record is given up.
constexpr auto LogLockWait = std::chrono::milliseconds(500);
constexpr int LogLockRetryMs = 5;

// The device number of /dev/tty, which is the calling process's terminal
// whatever its real device is.
constexpr unsigned TtyMajor = 5;
constexpr unsigned TtyMinor = 0;

// Opens the log for appending without waiting (a FIFO would wait for a
// reader); -1 unless it is a regular file that someone may write.
int OpenLog(const std::string& path) {
    int fd;
    do {
        fd = open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat info {};
    // A file without any write permission was meant to stay as it is; root
    // could write it all the same, so the bits are looked at here.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0222) == 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool LockWithin(int fd, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK && errno != EINTR) return false;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        PauseMilliseconds(LogLockRetryMs);
    }
}

bool WriteAll(int fd, const char* data, std::size_t count) {
    while (count > 0) {
        const ssize_t written = write(fd, data, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}

// The terminal's encoding, or empty when it takes UTF-8 as it is.
std::string TerminalEncoding() {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr || std::strcmp(codeset, "UTF-8") == 0) return {};
    return codeset;
}

std::string Convert(std::string_view utf8, const std::string& encoding) {
    const iconv_t converter = iconv_open((encoding + "//TRANSLIT").c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::string(utf8);
    std::string in(utf8);
    std::string out(in.size() * 4 + 16, '\0');
    char* inPointer = in.data();
    std::size_t inLeft = in.size();
    char* outPointer = out.data();
    std::size_t outLeft = out.size();
    while (inLeft > 0) {
        if (iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft) !=
            static_cast<std::size_t>(-1))
            break;
        if (errno != EILSEQ && errno != EINVAL) break;
        // A character the encoding lacks even by transliteration.
        if (outLeft > 0) {
            *outPointer++ = '?';
            --outLeft;
        }
        ++inPointer;
        --inLeft;
        while (inLeft > 0 && (static_cast<unsigned char>(*inPointer) & 0xC0) == 0x80) {
            ++inPointer;
            --inLeft;
        }
    }
    iconv_close(converter);
    out.resize(out.size() - outLeft);
    return out;
}

class PosixChild : public ChildProcess {
public:
    PosixChild(pid_t pid, int input, int output) : pid_(pid), input_(input), output_(output) {}
    ~PosixChild() override {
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

void InstallCancelHandlers() {
    struct sigaction action {};
    action.sa_handler = OnCancelSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    // A closed terminal (SIGHUP) ends the work as Ctrl-C does: with an
    // outcome, a record and the port put back, not half-way through a line.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    // A board left with half its firmware is worse than a lost report line.
    signal(SIGPIPE, SIG_IGN);
}

void PrepareTerminal() {}

bool CancelSignalled() { return cancelSignalled != 0; }

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

void WriteText(std::FILE* stream, std::string_view utf8) {
    const std::string encoding = IsTerminal(stream) ? TerminalEncoding() : std::string();
    const std::string text = encoding.empty() ? std::string(utf8) : Convert(utf8, encoding);
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
}

std::string ProgramPath(const char* argv0) {
    char path[PATH_MAX];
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
        dup2(pipeEnds[1], STDOUT_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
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
    complete = got == count;
    bytes.resize(got);
    return bytes;
}

void WatchParent() {
    std::thread([] {
        char byte;
        for (;;) {
            const ssize_t got = read(STDIN_FILENO, &byte, 1);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
        }
        cancelSignalled = 1;
    }).detach();
}

bool LogIsWritable(const std::string& path) {
    struct stat link {};
    struct stat target {};
    // A dangling link would have its target created somewhere unasked for.
    if (lstat(path.c_str(), &link) == 0 && stat(path.c_str(), &target) != 0) return false;
    if (stat(path.c_str(), &target) != 0) {
        // Not there yet: the folder must be one where it can be made (and
        // one that someone may write, root included).
        std::filesystem::path folder = std::filesystem::path(path).parent_path();
        if (folder.empty()) folder = ".";
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
            (info.st_mode & 0222) == 0 || access(folder.c_str(), W_OK | X_OK) != 0)
            return false;
    }
    const int fd = OpenLog(path);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool AppendWhole(const std::string& path, const std::string& text) {
    const int fd = OpenLog(path);
    if (fd < 0) return false;
    // Every writer holds the lock from before its size check to after its
    // last byte, so a record that fails half-way can be cut off again
    // without cutting anyone else's.
    bool ok = LockWithin(fd, LogLockWait);
    struct stat before {};
    ok = ok && fstat(fd, &before) == 0;
    // A record glued to a line that another program left unfinished would
    // spoil both; the old line keeps its bytes, ours starts on its own line.
    std::string whole = text;
    char last = '\n';
    if (ok && before.st_size > 0 && pread(fd, &last, 1, before.st_size - 1) == 1 && last != '\n')
        whole.insert(whole.begin(), '\n');
    if (ok && !WriteAll(fd, whole.data(), whole.size())) {
        // Should the cut fail as well, the record stays cut short in the
        // file; the caller reports the failure either way.
        int cut;
        do {
            cut = ftruncate(fd, before.st_size);
        } while (cut != 0 && errno == EINTR);
        ok = false;
    }
    close(fd);  // also releases the lock
    return ok;
}

std::string DeviceIdentity(const std::string& device) {
    struct stat info {};
    if (stat(device.c_str(), &info) != 0) {
        std::error_code error;
        return "path:" + std::filesystem::weakly_canonical(device, error).string();
    }
    if (S_ISCHR(info.st_mode)) return "device:" + std::to_string(info.st_rdev);
    return "file:" + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

bool IsOwnTerminal(const std::string& device) {
    struct stat info {};
    if (stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return false;
    if (info.st_rdev == makedev(TtyMajor, TtyMinor)) return true;
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        struct stat own {};
        if (fstat(fd, &own) == 0 && S_ISCHR(own.st_mode) && isatty(fd) == 1 &&
            own.st_rdev == info.st_rdev)
            return true;
    }
    return false;
}

const char* PermissionText() { return loader_texts::PortPermissionPosix; }

std::string DeviceHolder(const std::string& device) {
    struct stat info {};
    if (stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return {};
    // Every process's open descriptors; those we may not look at are skipped.
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return {};
    std::string holder;
    const std::string self = std::to_string(getpid());
    while (const dirent* entry = readdir(processes)) {
        const std::string pid = entry->d_name;
        if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
        std::error_code error;
        const std::filesystem::path fds = "/proc/" + pid + "/fd";
        for (auto it = std::filesystem::directory_iterator(fds, error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
            struct stat open {};
            if (stat(it->path().c_str(), &open) != 0 || !S_ISCHR(open.st_mode) ||
                open.st_rdev != info.st_rdev)
                continue;
            std::string name;
            std::FILE* comm = std::fopen(("/proc/" + pid + "/comm").c_str(), "r");
            if (comm != nullptr) {
                char text[64] = {};
                if (std::fgets(text, sizeof text, comm) != nullptr) name = text;
                std::fclose(comm);
            }
            while (!name.empty() && name.back() == '\n') name.pop_back();
            holder = name + ", PID " + pid;
            break;
        }
        if (!holder.empty()) break;
    }
    closedir(processes);
    return holder;
}

int TerminalColumns(std::FILE* stream) {
    winsize size{};
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

std::string SerialDeviceName(const std::string& port) { return port; }
