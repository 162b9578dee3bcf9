// Small helpers for the tools' POSIX descriptors.
#pragma once

#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>

// The error of a system call as an exception: what failed and errno's text.
inline std::runtime_error SystemError(const std::string& what, int error) {
    return std::runtime_error(what + ": " + std::strerror(error));
}

// Closes fd unless it is -1. Linux releases the descriptor even when close
// reports an error, so there is nothing to retry.
inline void CloseDescriptor(int fd) {
    if (fd >= 0) (void)close(fd);
}
