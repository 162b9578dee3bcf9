// The loader's system part on POSIX systems. The signal handler only sets a
// flag; the download's own cancel runs at its next pass. The handler is
// installed without SA_RESTART so that a wait in poll() returns at once.
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>

#include "system.h"

namespace {

volatile sig_atomic_t cancelSignalled = 0;

void OnCancelSignal(int) { cancelSignalled = 1; }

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
    PosixChild(pid_t pid, int output) : pid_(pid), output_(output) {}
    ~PosixChild() override {
        if (output_ >= 0) close(output_);
        if (pid_ > 0) Wait();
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
            status_ = 130;
        }
        return status_;
    }

private:
    pid_t pid_;
    int output_;
    int status_ = 1;
};

}  // namespace

void InstallCancelHandlers() {
    struct sigaction action {};
    action.sa_handler = OnCancelSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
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
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return nullptr;
    std::vector<std::string> all{program};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        close(pipeEnds[0]);
        close(pipeEnds[1]);
        return nullptr;
    }
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        dup2(pipeEnds[1], STDOUT_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(pipeEnds[1]);
    return std::make_unique<PosixChild>(pid, pipeEnds[0]);
}

bool AppendWhole(const std::string& path, const std::string& text) {
    int fd;
    do {
        fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return false;
    // Every writer holds the lock from before its size check to after its
    // last byte, so a record that fails half-way can be cut off again
    // without cutting anyone else's.
    int locked;
    do {
        locked = flock(fd, LOCK_EX);
    } while (locked != 0 && errno == EINTR);
    bool ok = locked == 0;
    struct stat before {};
    ok = ok && fstat(fd, &before) == 0;
    if (ok && !WriteAll(fd, text.data(), text.size())) {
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

std::string UtcTimestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string SerialDeviceName(const std::string& port) { return port; }
