/*
 * Feeds the port under test by hand and waits for the bytes to queue.
 */
#include "pty_helpers.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "serial_link.h"

void WriteToHost(int master, const std::string& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

bool WaitQueued(int count) {
    for (int i = 0; i < 200; ++i) {
        int queued = 0;
        if (ioctl(PortHandle, FIONREAD, &queued) == 0 && queued >= count) return true;
        pollfd entry{PortHandle, POLLIN, 0};
        poll(&entry, 1, 5);
        // With some but too few bytes queued, poll returns at once; this pause still spaces the
        // rounds.
        usleep(1000);
    }
    return false;
}
