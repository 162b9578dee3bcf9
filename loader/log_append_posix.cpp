// The log's appends on POSIX systems. Nothing here waits for ever: the log
// is opened non-blocking and locked with a bounded wait, so no FIFO and no
// stuck writer can hold the port.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "log_append.h"
#include "pause.h"
#include "write_all_posix.h"

namespace {

// Another appender holds the log's lock no longer than its record takes;
// one that holds it longer is stuck, and the record is given up.
constexpr auto LogLockWait = std::chrono::milliseconds(500);
constexpr int LogLockRetryMs = 5;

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

}  // namespace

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
