// Writing a whole buffer to a POSIX descriptor, through short writes and
// interrupted ones.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstddef>

// False when a write failed or wrote nothing.
inline bool WriteAll(int fd, const char* data, std::size_t count) {
    while (count > 0) {
        const ssize_t written = write(fd, data, count);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        data += written;
        count -= static_cast<std::size_t>(written);
    }
    return true;
}
