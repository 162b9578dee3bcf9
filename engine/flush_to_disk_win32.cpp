/*
 * Empties the stream's buffer first, because _commit reaches only data the system already holds.
 */
#include <io.h>

#include "flush_to_disk.h"

bool FlushToDisk(std::FILE* stream) {
    if (std::fflush(stream) != 0) return false;
    return _commit(_fileno(stream)) == 0;
}
