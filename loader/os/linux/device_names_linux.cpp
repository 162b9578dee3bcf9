// The device names on POSIX systems: a device is named by its device number,
// and who holds one is read from the locks in /proc, else from every
// process's open descriptors there.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "os/device_names.h"

namespace {

// The device number of /dev/tty, which is the calling process's terminal
// whatever its real device is.
constexpr unsigned TtyMajor = 5;
constexpr unsigned TtyMinor = 0;

}  // namespace

std::string SerialDeviceName(const std::string& port) { return port; }

std::string DeviceIdentity(const std::string& device) {
    struct stat info {};
    if (stat(device.c_str(), &info) != 0) {
        // Made absolute first: a name none of whose parts exists stays as
        // spelled otherwise, and P and ./P would be two.
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(device, error);
        if (error) absolute = device;
        return "path:" + std::filesystem::weakly_canonical(absolute, error).string();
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

PermissionCause PermissionRefusalCause() { return PermissionCause::NotInGroup; }

namespace {

// The process that holds a lock on the node (what a terminal program or
// another loader takes), from /proc/locks; empty when none does.
std::string LockHolder(const struct stat& node) {
    std::FILE* locks = std::fopen("/proc/locks", "r");
    if (locks == nullptr) return {};
    std::string holder;
    char line[256];
    while (holder.empty() && std::fgets(line, sizeof line, locks) != nullptr) {
        // "1: FLOCK  ADVISORY  WRITE 4711 00:19:3 0 EOF"
        char kind[16];
        long pid = 0;
        unsigned lockMajor = 0;
        unsigned lockMinor = 0;
        unsigned long inode = 0;
        if (std::sscanf(line, "%*d: %15s %*s %*s %ld %x:%x:%lu", kind, &pid, &lockMajor, &lockMinor,
                        &inode) == 5 &&
            pid > 0 && lockMajor == major(node.st_dev) && lockMinor == minor(node.st_dev) &&
            inode == node.st_ino)
            holder = std::to_string(pid);
    }
    std::fclose(locks);
    return holder;
}

// The name /proc gives the process, as it set it itself.
std::string ProcessName(const std::string& pid) {
    std::string name;
    std::FILE* comm = std::fopen(("/proc/" + pid + "/comm").c_str(), "r");
    if (comm != nullptr) {
        char text[64] = {};
        if (std::fgets(text, sizeof text, comm) != nullptr) name = text;
        std::fclose(comm);
    }
    if (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
}

}  // namespace

std::string DeviceHolder(const std::string& device) {
    struct stat info {};
    if (stat(device.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return {};
    if (const std::string pid = LockHolder(info); !pid.empty())
        return ProcessName(pid) + ", PID " + pid;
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
            holder = ProcessName(pid) + ", PID " + pid;
            break;
        }
        if (!holder.empty()) break;
    }
    closedir(processes);
    return holder;
}
