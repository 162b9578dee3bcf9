/*
 * Works through the lines in lockstep on a descriptor that stays the caller's to close, so a line
 * goes out only once the one before it was answered.
 */
#include "bare_loop.h"

#include <poll.h>
#include <unistd.h>

#include <stdexcept>

#include "download.h"
#include "pause.h"

void SendLinesBare(int fd, const std::vector<std::string>& lines) {
    unsigned char reply[64];
    pollfd entry{fd, POLLIN, 0};
    for (const auto& line : lines) {
        if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
            throw std::runtime_error("write");
        }
        // Any byte counts as a reply, whatever its value.
        if (poll(&entry, 1, 5000) != 1 || read(fd, reply, sizeof reply) <= 0) {
            throw std::runtime_error("no reply");
        }
        if (write(fd, "!", 1) != 1) throw std::runtime_error("write");
        PauseMilliseconds(PauseAfterAcknowledgeMs);
    }
}
