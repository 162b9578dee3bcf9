/*
 * Empties the stream's buffer first, because fsync reaches only data the kernel already holds.
 */
#include <unistd.h>

#include "flush_to_disk.h"

bool FlushToDisk(std::FILE* stream) {
    if (std::fflush(stream) != 0) return false;
    return fsync(fileno(stream)) == 0;
}
