// The log's appends on Windows: a lock on the whole file, taken with a
// bounded wait, so that no stuck writer can hold the port.
#include <windows.h>

#include "log_append.h"
#include "pause.h"
#include "write_all_win32.h"

namespace {

// Another appender holds the log's lock no longer than its record takes.
constexpr DWORD LogLockWaitMs = 500;
constexpr int LogLockRetryMs = 5;

HANDLE OpenLog(const std::string& path) {
    const HANDLE file =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    // Only a file on a disk: a pipe or a device could keep a write waiting.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

bool LockWithin(HANDLE file, OVERLAPPED& whole) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                       MAXDWORD, &whole))
            return true;
        if (GetTickCount() - start >= LogLockWaitMs) return false;
        PauseMilliseconds(LogLockRetryMs);
    }
}

}  // namespace

bool LogIsWritable(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
        return false;
    const HANDLE file = OpenLog(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

bool AppendWhole(const std::string& path, const std::string& text) {
    const HANDLE file = OpenLog(path);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Every writer locks the whole file (and far beyond its end) from before
    // it looks at the size to after its last byte.
    OVERLAPPED whole{};
    const bool locked = LockWithin(file, whole);
    bool ok = locked;
    LARGE_INTEGER size{};
    ok = ok && GetFileSizeEx(file, &size);
    // A last line left unfinished by another program gets its line end, so
    // that our record stands on its own line.
    std::string record = text;
    if (ok && size.QuadPart > 0) {
        LARGE_INTEGER position{};
        position.QuadPart = size.QuadPart - 1;
        char last = '\n';
        DWORD read = 0;
        if (SetFilePointerEx(file, position, nullptr, FILE_BEGIN) &&
            ReadFile(file, &last, 1, &read, nullptr) && read == 1 && last != '\n')
            record.insert(record.begin(), '\n');
    }
    ok = ok && SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
    std::size_t written = 0;
    if (ok) {
        written = WriteAll(file, record.data(), record.size());
        ok = written == record.size();
    }
    // Part of the record written: the log is cut back to where it ended.
    if (!ok && written > 0) {
        SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
    }
    if (locked) UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(file);
    return ok;
}
