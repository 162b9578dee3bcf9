#include <io.h>
#include <windows.h>

#include "open_file_kind.h"

// A file on a disk, not a console, printer port or pipe.
bool IsRegularStream(std::FILE* stream) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}
