// Writing a whole buffer to a Windows handle (a pipe or a file), through
// short writes.
#pragma once

#include <windows.h>

#include <cstddef>

// The bytes written: count, or fewer when a write failed or wrote nothing.
inline std::size_t WriteAll(HANDLE handle, const char* data, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        DWORD written = 0;
        const BOOL ok =
            WriteFile(handle, data + done, static_cast<DWORD>(count - done), &written, nullptr);
        done += written;
        if (!ok || written == 0) break;
    }
    return done;
}
