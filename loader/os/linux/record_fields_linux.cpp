// The record's system fields on Linux: getrandom(2) for the run id,
// gethostname(2) for the host.
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include "os/record_fields.h"

bool SystemRandomBytes(unsigned char* bytes, std::size_t count) {
    while (count > 0) {
        // Blocks only until the kernel's pool has been seeded once after boot.
        const ssize_t got = getrandom(bytes, count, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

std::string HostName() {
    // Room for the longest name and its end: glibc refuses a buffer that
    // holds the name but not its NUL (ENAMETOOLONG), as for a name of 64.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name) != 0) return "";
    return name;
}
