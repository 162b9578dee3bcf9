// Linux names every character device in /sys/dev/char/MAJOR:MINOR, a link
// to its entry; a tty's entry sits in a folder named tty, and one of a
// port with hardware behind it has a device link. Pseudo-terminal slaves
// have no entry there: their majors are fixed (136 to 143).
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "serial_device.h"

namespace {

constexpr unsigned FirstPtySlaveMajor = 136;
constexpr unsigned LastPtySlaveMajor = 143;

}  // namespace

SerialDeviceKind KindOfCharacterDevice(dev_t device) {
    const unsigned major = ::major(device);
    if (major >= FirstPtySlaveMajor && major <= LastPtySlaveMajor) {
        return SerialDeviceKind::PseudoTerminalSlave;
    }
    const std::string entry =
        "/sys/dev/char/" + std::to_string(major) + ":" + std::to_string(::minor(device));
    char target[4096];
    const ssize_t length = readlink(entry.c_str(), target, sizeof target - 1);
    if (length <= 0) return SerialDeviceKind::Other;
    const std::string path(target, static_cast<std::size_t>(length));
    const std::size_t last = path.rfind('/');
    if (last == std::string::npos || last < 4 || path.compare(last - 4, 5, "/tty/") != 0) {
        return SerialDeviceKind::Other;
    }
    struct stat hardware {};
    if (stat((entry + "/device").c_str(), &hardware) != 0) return SerialDeviceKind::Other;
    return SerialDeviceKind::Serial;
}
