/*
 * Queries the open descriptor, not a name; a failed fstat counts as not regular.
 */
#include <sys/stat.h>

#include "open_file_kind.h"

bool IsRegularStream(std::FILE* stream) {
    struct stat info {};
    return fstat(fileno(stream), &info) == 0 && S_ISREG(info.st_mode);
}
