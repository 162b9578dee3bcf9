#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "setting_save.h"

namespace {

constexpr int NameAttempts = 100;

// "Velmora8.cfg.1f3a9c07": the file's own name and 32 random bits, from
// getentropy (POSIX; Linux's getrandom would tie the file to Linux).
bool RandomName(const std::string& name, std::string& temporary) {
    unsigned int random = 0;
    if (getentropy(&random, sizeof random) != 0) return false;
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, ".%08x", random);
    temporary = name + suffix;
    return true;
}

bool WriteWhole(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    int synced;
    do {
        synced = fsync(fd);
    } while (synced != 0 && errno == EINTR);
    return synced == 0;
}

// The rename itself onto the disk. A folder that cannot be synced (some
// file systems refuse) leaves the rename to the system's own time; the new
// file's bytes are on the disk already, so it is never found empty.
void SyncFolder(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)fsync(fd);
    close(fd);
}

}  // namespace

bool SaveFileWhole(const char* name, std::string_view bytes) {
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < NameAttempts; ++attempt) {
        if (!RandomName(name, temporary)) return false;
        fd = open(temporary.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST && errno != EINTR) return false;
    }
    if (fd < 0) return false;
    // A file that is there keeps its permissions; a link there is replaced,
    // its target is not looked at.
    struct stat old {};
    if (lstat(name, &old) == 0 && S_ISREG(old.st_mode)) (void)fchmod(fd, old.st_mode & 07777);
    const bool written = WriteWhole(fd, bytes);
    const bool closed = close(fd) == 0;
    if (written && closed && rename(temporary.c_str(), name) == 0) {
        SyncFolder(name);
        return true;
    }
    unlink(temporary.c_str());
    return false;
}
