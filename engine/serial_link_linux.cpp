// The serial link on Linux. Interface n is the entry COMn of the current
// directory when there is one (a link the operator makes to /dev/ttyUSB0 or
// to a stable /dev/serial/by-id/... name), otherwise /dev/ttyS0 for 1 and
// /dev/ttyS1 for 2. Only a serial port or a pseudo-terminal slave is opened
// (serial_device.h), and the very device that was checked (held with O_PATH
// and opened through /proc/self/fd). The descriptor stays
// non-blocking, so a poll never waits; writes wait for room in the driver's
// queue instead.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "line_settings_linux.h"
#include "serial_backend.h"
#include "serial_device.h"
#include "serial_latency.h"

namespace {

// The settings the port had before we opened it, put back on close.
termios savedSettings{};
bool haveSavedSettings = false;

// How long one write may wait for room in the driver's queue. At 9600 baud
// a queue drains by about a kilobyte a second, and no line is longer than 49
// bytes; a driver that takes nothing for this long is not sending.
constexpr int WriteStallMs = 2000;

}  // namespace

std::string BackendDeviceName(int portNumber) {
    const std::string link = "COM" + std::to_string(portNumber);
    struct stat info {};
    if (lstat(link.c_str(), &info) == 0) return link;
    return portNumber == 1 ? "/dev/ttyS0" : "/dev/ttyS1";
}

namespace {

// A hung-up terminal (the adapter unplugged, the pty's other side closed)
// answers with EIO, or ENXIO/ENODEV once the device node is gone.
bool IsHangUp(int error) { return error == EIO || error == ENXIO || error == ENODEV; }

void CloseDescriptor(int fd) {
    // Linux releases the descriptor even when close reports EINTR or EIO, so
    // there is nothing to retry and nothing the caller could do.
    (void)close(fd);
}

void ApplyLineSettings(int fd) {
    termios reported{};
    if (tcgetattr(fd, &reported) != 0) return;  // the driver keeps its own settings
    savedSettings = reported;
    haveSavedSettings = true;

    const termios settings = LinkLineSettings(reported);
    // As on Windows, where SetCommState's result is not examined: a driver
    // that refuses a setting keeps its own, and the board's answer (or its
    // silence) tells the operator more than an error box could.
    (void)tcsetattr(fd, TCSANOW, &settings);

    // DTR and RTS raised while the port is open. A pseudo-terminal has no
    // modem lines and answers ENOTTY; nothing depends on them otherwise.
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(fd, TIOCMBIS, &lines);
}

}  // namespace

namespace {

PortOpenFailure FailureOf(int error) {
    switch (error) {
        case ENOENT:
        case ENOTDIR:
        case ENXIO:
        case ENODEV:
            return PortOpenFailure::Missing;
        case EACCES:
        case EPERM:
            return PortOpenFailure::PermissionDenied;
        case EBUSY:
        case EWOULDBLOCK:
            return PortOpenFailure::Busy;
        default:
            return PortOpenFailure::Other;
    }
}

}  // namespace

namespace {

int OpenRetrying(const char* path, int flags) {
    int fd;
    do {
        fd = open(path, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens the device that was checked, not whatever the name leads to by
// then (a link in a shared folder can be turned between the look and the
// open): the name is held first without opening the device (O_PATH), the
// held node is checked again and then opened through the descriptor. A
// system without /proc opens the name and refuses another device after.
// -1 with errno set (ENOTTY: another device than the one checked).
int OpenCheckedDevice(const std::string& path, dev_t checked) {
    // O_NONBLOCK: do not wait for carrier on a modem line while opening.
    constexpr int Flags = O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const int held = OpenRetrying(path.c_str(), O_PATH | O_CLOEXEC);
    if (held < 0) return -1;
    struct stat info {};
    if (fstat(held, &info) != 0 || !S_ISCHR(info.st_mode) || info.st_rdev != checked) {
        CloseDescriptor(held);
        errno = ENOTTY;
        return -1;
    }
    int fd = OpenRetrying(("/proc/self/fd/" + std::to_string(held)).c_str(), Flags);
    if (fd < 0 && errno == ENOENT) fd = OpenRetrying(path.c_str(), Flags);
    const int error = errno;
    CloseDescriptor(held);
    if (fd < 0) {
        errno = error;
        return -1;
    }
    if (fstat(fd, &info) != 0 || info.st_rdev != checked) {
        CloseDescriptor(fd);
        errno = ENOTTY;
        return -1;
    }
    return fd;
}

}  // namespace

PortHandleType BackendOpen(const std::string& path, PortOpenFailure& failure) {
    failure = PortOpenFailure::None;
    // Look before opening: a regular file or a FIFO named COM1 is no port,
    // and opening it (or writing to it) is not ours to do.
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) {
        failure = FailureOf(errno);
        return InvalidPortHandle;
    }
    // Nor is every character device: /dev/zero, /dev/ptmx or a watchdog
    // is refused by its number, before it is opened at all.
    if (!S_ISCHR(info.st_mode) || KindOfCharacterDevice(info.st_rdev) == SerialDeviceKind::Other) {
        failure = PortOpenFailure::NotSerial;
        return InvalidPortHandle;
    }
    const int fd = OpenCheckedDevice(path, info.st_rdev);
    if (fd < 0) {
        failure = errno == ENOTTY ? PortOpenFailure::NotSerial : FailureOf(errno);
        return InvalidPortHandle;
    }
    if (!isatty(fd)) {
        CloseDescriptor(fd);
        failure = PortOpenFailure::NotSerial;
        return InvalidPortHandle;
    }
    // TIOCEXCL keeps other users out but not root; the lock stops a second
    // process of any user that plays by the same rule. Taking the lock after
    // the open leaves a window in which two processes both open the device;
    // only one of them gets the lock, and the other closes again.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
        failure = FailureOf(errno);
        CloseDescriptor(fd);
        return InvalidPortHandle;
    }
    haveSavedSettings = false;
    ApplyLineSettings(fd);
    RequestLowLatency(fd);
    return fd;
}

void BackendForgetSavedSettings() {
    haveSavedSettings = false;
    ForgetLatencyRequest();
}

void BackendClose(PortHandleType fd) {
    UndoLowLatency(fd);
    if (haveSavedSettings) {
        // A device that has gone away refuses this; it has no settings to keep.
        (void)tcsetattr(fd, TCSANOW, &savedSettings);
        haveSavedSettings = false;
    }
    // Let the next process in; the lock would go with the descriptor anyway.
    (void)ioctl(fd, TIOCNXCL);
    CloseDescriptor(fd);
}

void BackendPurge(PortHandleType fd) {
    // Nothing to purge on a device that has gone away; the next poll notices.
    (void)tcflush(fd, TCIOFLUSH);
}

PortState BackendWrite(PortHandleType fd, const char* data, std::size_t count) {
    while (count > 0) {
        const ssize_t written = write(fd, data, count);
        if (written > 0) {
            data += written;
            count -= static_cast<std::size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd entry{fd, POLLOUT, 0};
            const int ready = poll(&entry, 1, WriteStallMs);
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return PortState::Alive;  // the rest is lost, silently
            if ((entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return PortState::Vanished;
            continue;
        }
        return (written < 0 && IsHangUp(errno)) ? PortState::Vanished : PortState::Alive;
    }
    return PortState::Alive;
}

PortState BackendRead(PortHandleType fd, unsigned char* buffer, int capacity, int& count) {
    count = 0;
    int queued = 0;
    if (ioctl(fd, FIONREAD, &queued) != 0) {
        return IsHangUp(errno) ? PortState::Vanished : PortState::Alive;
    }
    if (queued <= 0) return PortState::Alive;
    const std::size_t wanted = static_cast<std::size_t>(queued < capacity ? queued : capacity);
    ssize_t got;
    do {
        got = read(fd, buffer, wanted);
    } while (got < 0 && errno == EINTR);
    if (got > 0) {
        count = static_cast<int>(got);
        return PortState::Alive;
    }
    // A terminal that reports bytes and then reads as end of file has hung up.
    if (got == 0 || IsHangUp(errno)) return PortState::Vanished;
    return PortState::Alive;
}

PortState BackendWait(PortHandleType fd, int timeoutMs, bool& ready) {
    ready = false;
    pollfd entry{fd, POLLIN, 0};
    const int result = poll(&entry, 1, timeoutMs);
    if (result <= 0) return PortState::Alive;  // time-out, or a signal: the caller loops
    // A hung-up device reports POLLIN as well, and for ever: that is no byte.
    if ((entry.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return PortState::Vanished;
    ready = (entry.revents & POLLIN) != 0;
    return PortState::Alive;
}
