// The wait for the next board on POSIX systems: the device by stat() of its
// path (through a COM1 or /dev/serial/by-id link to the device node), the
// terminal by poll() on standard input. A terminal in its usual cooked mode
// hands over a line only once Enter is pressed, so a half-typed serial
// number is never read. A loader started in the background (`&`) leaves
// its terminal alone until it is brought to the foreground: a read would
// stop it (SIGTTIN) with the station half-way through its work.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "os/arming_backend.h"

std::optional<std::string> PresentDeviceIdentity(const std::string& port) {
    struct stat info {};
    // A link left dangling by a pulled adapter, or a node that is no
    // device, is no device.
    if (stat(port.c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) return std::nullopt;
    // A device plugged in again gets a new node: another inode, and often
    // another device number.
    return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino) + ":" +
           std::to_string(info.st_rdev);
}

bool InputIsInteractive() { return isatty(STDIN_FILENO) == 1; }

InputState WaitForInput(bool watchInput, int timeoutMs, std::string& into) {
    if (!watchInput) {
        // A signal ends the wait early; the caller looks at its cancel flag.
        (void)poll(nullptr, 0, timeoutMs);
        return InputState::Open;
    }
    // Only the controlling terminal stops a reader in the background; for
    // any other terminal tcgetpgrp fails.
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground >= 0 && foreground != getpgrp()) {
        (void)poll(nullptr, 0, timeoutMs);
        return InputState::Open;
    }
    pollfd entry{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&entry, 1, timeoutMs);
    if (ready <= 0) return InputState::Open;  // time-out, or a signal: the caller loops
    if ((entry.revents & POLLNVAL) != 0) return InputState::Ended;
    char buffer[256];
    const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
    if (got > 0) {
        into.append(buffer, static_cast<std::size_t>(got));
        return InputState::Open;
    }
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return InputState::Open;
    // End of file, or a terminal that hung up (EIO): nothing more will come.
    return InputState::Ended;
}
