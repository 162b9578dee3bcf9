// The log file on POSIX systems. The name is looked at with lstat
// before anything is opened, and opened with O_NOFOLLOW unless links are
// allowed, so a link planted in a shared folder never leads a record (or
// root's write) elsewhere, and O_NOCTTY and O_NONBLOCK, so that neither a
// terminal nor a FIFO can take the loader over or hold it. The lock is a
// flock on the whole file, only for the chain: every record is one write on
// an O_APPEND descriptor, whole on a local file system whoever else writes.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "os/log_file.h"

namespace {

// The folder the log is (to be) made in must exist and be one we may write.
bool FolderTakesNewFile(const std::string& path) {
    std::filesystem::path folder = std::filesystem::path(path).parent_path();
    if (folder.empty()) folder = ".";
    struct stat info {};
    return stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
           (info.st_mode & 0222) != 0 && access(folder.c_str(), W_OK | X_OK) == 0;
}

// Opens the log for appending; -1 with fault set unless it is a regular
// file that someone may write (or could be made as one).
int OpenLog(const std::string& path, LogFault& fault) {
    fault = LogFault::Unusable;
    struct stat named {};
    const bool exists = lstat(path.c_str(), &named) == 0;
    if (exists && S_ISLNK(named.st_mode)) {
        if (!LogFollowsLinks()) {
            fault = LogFault::Link;
            return -1;
        }
        // A dangling link would have its target made somewhere unasked for.
        if (stat(path.c_str(), &named) != 0) return -1;
    }
    // A device, a FIFO or a folder is refused before it is opened.
    if (exists && !S_ISREG(named.st_mode)) return -1;
    if (!exists && !FolderTakesNewFile(path)) return -1;
    int flags = O_RDWR | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (!LogFollowsLinks()) flags |= O_NOFOLLOW;
    int fd;
    do {
        fd = open(path.c_str(), flags, 0640);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        if (errno == ELOOP) fault = LogFault::Link;
        return -1;
    }
    struct stat info {};
    // A file without any write permission was meant to stay as it is; root
    // could write it all the same, so the bits are looked at here.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0222) == 0) {
        close(fd);
        return -1;
    }
    fault = LogFault::None;
    return fd;
}

bool RoomFor(int fd) {
    struct statvfs space {};
    if (fstatvfs(fd, &space) != 0) return false;
    return std::uint64_t{space.f_bavail} * space.f_frsize >= LogSpaceNeeded;
}

// The process holding a flock on the file, as /proc/locks names it; 0 when
// the system does not say.
long LockHolder(int fd) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return 0;
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%" PRIuMAX, major(info.st_dev), minor(info.st_dev),
                  static_cast<std::uintmax_t>(info.st_ino));
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        // "3: FLOCK  ADVISORY  READ 861 fe:00:10954274 0 EOF"; waiters have "->".
        if (line.find("->") != std::string::npos || line.find("FLOCK") == std::string::npos)
            continue;
        const std::size_t at = line.find(std::string(" ") + file + " ");
        if (at == std::string::npos) continue;
        const std::size_t pidStart = line.rfind(' ', at - 1);
        const long pid = std::strtol(line.c_str() + pidStart + 1, nullptr, 10);
        if (pid > 0 && pid != getpid()) return pid;
    }
    return 0;
}

// The lock, tried without waiting; holder() tells who holds it.
LockTry TryLock(int fd) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return LockTry::Taken;
    return errno == EWOULDBLOCK || errno == EINTR ? LockTry::Held : LockTry::Failed;
}

}  // namespace

LogFault CheckLog(const std::string& path) {
    LogFault fault = LogFault::None;
    const int fd = OpenLog(path, fault);
    if (fd < 0) return fault;
    const bool room = RoomFor(fd);
    close(fd);
    return room ? LogFault::None : LogFault::TooLittleSpace;
}

bool AppendToLog(const std::string& path, const LogBytes& toAppend, const LockWait& waiting,
                 std::string* written) {
    LogFault fault = LogFault::None;
    const int fd = OpenLog(path, fault);
    if (fd < 0) return false;
    const bool locked =
        WaitForLogLock([fd] { return TryLock(fd); }, [fd] { return LockHolder(fd); }, waiting);
    struct stat before {};
    std::optional<std::string> last;
    bool unfinished = false;
    std::string record;
    const ReadAt read = [fd](std::uint64_t offset, char* bytes, std::size_t count) {
        return pread(fd, bytes, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
    };
    bool ok = fstat(fd, &before) == 0 &&
              LastLine(static_cast<std::uint64_t>(before.st_size), read, last, unfinished);
    if (ok) record = toAppend(last, unfinished);
    ok = ok && !record.empty();
    ssize_t wrote = -1;
    if (ok) {
        do {
            wrote = write(fd, record.data(), record.size());
        } while (wrote < 0 && errno == EINTR);
        ok = wrote == static_cast<ssize_t>(record.size());
    }
    // A record cut short (a full disk) is cut off again: under the lock no
    // one else's record can stand behind it.
    if (!ok && wrote > 0 && locked) {
        int cut;
        do {
            cut = ftruncate(fd, before.st_size);
        } while (cut != 0 && errno == EINTR);
    }
    if (ok) {
        int sync;
        do {
            sync = fdatasync(fd);
        } while (sync != 0 && errno == EINTR);
        ok = sync == 0;
        if (ok) CountSyncedRecord();
    }
    if (ok && written != nullptr) *written = record;
    close(fd);  // also releases the lock
    return ok;
}
