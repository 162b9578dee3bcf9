#include "pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "posix_descriptor.h"

PseudoTerminal::PseudoTerminal() {
    auto fail = [this](const std::string& what, int error) {
        CloseBoardSide();
        return SystemError(what, error);
    };
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) throw fail("posix_openpt", errno);
    if (fcntl(master_, F_SETFD, FD_CLOEXEC) != 0) throw fail("fcntl(FD_CLOEXEC)", errno);
    if (grantpt(master_) != 0) throw fail("grantpt", errno);
    if (unlockpt(master_) != 0) throw fail("unlockpt", errno);
    char name[128];
    if (const int error = ptsname_r(master_, name, sizeof name); error != 0)
        throw fail("ptsname_r", error);
    slavePath_ = name;

    // Held for the pair's lifetime: without it the master sees a hang-up
    // whenever the program under test has closed the port and not yet
    // reopened it, and bytes sent meanwhile would be lost with an EIO.
    do {
        keepSlave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    } while (keepSlave_ < 0 && errno == EINTR);
    if (keepSlave_ < 0) throw fail("open " + slavePath_, errno);

    // Raw on both sides (the settings belong to the pair): no echo, no
    // translation of CR or LF, no byte taken as a signal.
    termios settings{};
    if (tcgetattr(master_, &settings) != 0) throw fail("tcgetattr", errno);
    cfmakeraw(&settings);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    if (cfsetispeed(&settings, B9600) != 0 || cfsetospeed(&settings, B9600) != 0)
        throw fail("cfsetspeed", errno);
    if (tcsetattr(master_, TCSANOW, &settings) != 0) throw fail("tcsetattr", errno);

    const int flags = fcntl(master_, F_GETFL);
    if (flags < 0 || fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
        throw fail("fcntl(O_NONBLOCK)", errno);
}

PseudoTerminal::~PseudoTerminal() { CloseBoardSide(); }

void PseudoTerminal::LinkAs(const std::string& directory, const std::string& linkName) const {
    const std::string path = (directory.empty() ? std::string(".") : directory) + "/" + linkName;
    // A new link under a temporary name renamed over the old entry: whoever
    // opens the name meanwhile finds either the old or the new device.
    const std::string temporary = path + ".link-" + std::to_string(getpid());
    if (unlink(temporary.c_str()) != 0 && errno != ENOENT)
        throw SystemError("unlink " + temporary, errno);
    if (symlink(slavePath_.c_str(), temporary.c_str()) != 0)
        throw SystemError("symlink " + temporary, errno);
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        (void)unlink(temporary.c_str());  // best effort; the rename's error is the one to report
        throw SystemError("rename to " + path, error);
    }
}

void PseudoTerminal::CloseBoardSide() {
    CloseDescriptor(keepSlave_);
    keepSlave_ = -1;
    CloseDescriptor(master_);
    master_ = -1;
}
