// The log file on Windows. The name is opened with
// FILE_FLAG_OPEN_REPARSE_POINT, so that a link (a symbolic link, a junction,
// any reparse point) is the file opened and can be refused, unless links
// are allowed; only a file on a disk is taken. A lock on the whole file
// keeps the chain in order and is waited for as long as it takes.
#include <windows.h>

#include <optional>
#include <string>

#include "os/log_file.h"
#include "os/win32/write_all_win32.h"
#include "wide_text_win32.h"

namespace {

HANDLE OpenLog(const std::string& path, LogFault& fault) {
    fault = LogFault::Unusable;
    const std::wstring name = WideText(path, CP_ACP);
    if (name.empty()) return INVALID_HANDLE_VALUE;
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !LogFollowsLinks()) {
            fault = LogFault::Link;
            return INVALID_HANDLE_VALUE;
        }
        if ((attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0)
            return INVALID_HANDLE_VALUE;
    }
    const DWORD flags =
        FILE_ATTRIBUTE_NORMAL | (LogFollowsLinks() ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    // A new log takes the folder's inherited ACL (no security attributes).
    const HANDLE file =
        CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_ALWAYS, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) return file;
    // Only a file on a disk: a pipe or a device could keep a write waiting.
    // The name may have become a reparse point between the look and the open.
    BY_HANDLE_FILE_INFORMATION info{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && !LogFollowsLinks())) {
        fault = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? LogFault::Link
                                                                            : LogFault::Unusable;
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    fault = LogFault::None;
    return file;
}

bool RoomFor(const std::string& path) {
    std::wstring folder = WideText(path, CP_ACP);
    const std::size_t slash = folder.find_last_of(L"\\/");
    folder = slash == std::wstring::npos ? L"." : folder.substr(0, slash + 1);
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return false;
    return available.QuadPart >= LogSpaceNeeded;
}

// The lock, tried without waiting (Windows does not tell who holds it).
LockTry TryLock(HANDLE file, OVERLAPPED& whole) {
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                      MAXDWORD, &whole)
               ? LockTry::Taken
               : LockTry::Held;
}

}  // namespace

LogFault CheckLog(const std::string& path) {
    LogFault fault = LogFault::None;
    const HANDLE file = OpenLog(path, fault);
    if (file == INVALID_HANDLE_VALUE) return fault;
    CloseHandle(file);
    return RoomFor(path) ? LogFault::None : LogFault::TooLittleSpace;
}

bool AppendToLog(const std::string& path, const LogBytes& toAppend, const LockWait& waiting,
                 std::string* written) {
    LogFault fault = LogFault::None;
    const HANDLE file = OpenLog(path, fault);
    if (file == INVALID_HANDLE_VALUE) return false;
    OVERLAPPED whole{};
    const bool locked =
        WaitForLogLock([file, &whole] { return TryLock(file, whole); }, [] { return 0L; }, waiting);
    LARGE_INTEGER size{};
    std::optional<std::string> last;
    bool unfinished = false;
    std::string record;
    const ReadAt read = [file](std::uint64_t offset, char* bytes, std::size_t count) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        return ReadFile(file, bytes, static_cast<DWORD>(count), &got, &at) && got == count;
    };
    bool ok = GetFileSizeEx(file, &size) &&
              LastLine(static_cast<std::uint64_t>(size.QuadPart), read, last, unfinished);
    if (ok) record = toAppend(last, unfinished);
    ok = ok && !record.empty() && SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
    std::size_t wrote = 0;
    if (ok) {
        wrote = WriteAll(file, record.data(), record.size());
        ok = wrote == record.size();
    }
    // Part of the record written: the log is cut back to where it ended.
    if (!ok && wrote > 0 && locked) {
        SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
    }
    if (ok) {
        ok = FlushFileBuffers(file) != 0;
        if (ok) CountSyncedRecord();
    }
    if (ok && written != nullptr) *written = record;
    if (locked) UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(file);
    return ok;
}
