/*
 * Writes the bytes to a new file beside the target, then moves it over the target's name.
 * SaveFileWhole draws names from RandomName until CreateFileW makes one, and WriteWhole fills and
 * flushes it before the move. The define must precede the headers: stdlib.h declares rand_s only
 * when it is set.
 */
#define _CRT_RAND_S
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "setting_save.h"
#include "wide_text_win32.h"

namespace {

constexpr int NameAttempts = 100;

// "Velmora8.cfg.1f3a9c07": the file's own name and 32 random bits (rand_s
// takes them from the system's random source).
bool RandomName(const std::wstring& name, std::wstring& temporary) {
    unsigned int random = 0;
    if (rand_s(&random) != 0) return false;
    // A dot, eight hex digits and the terminating zero take 10 of the 16.
    wchar_t suffix[16];
    std::swprintf(suffix, 16, L".%08x", random);
    temporary = name + suffix;
    return true;
}

bool WriteWhole(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD written = 0;
        // Success with zero bytes written counts as failure, or the loop might never end.
        if (!WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
            written == 0)
            return false;
        bytes.remove_prefix(written);
    }
    return FlushFileBuffers(file) != 0;
}

}  // namespace

bool SaveFileWhole(const char* name, std::string_view bytes) {
    const std::wstring target = WideText(name, CP_ACP);
    if (target.empty()) return false;
    std::wstring temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; file == INVALID_HANDLE_VALUE && attempt < NameAttempts; ++attempt) {
        if (!RandomName(target, temporary)) return false;
        // CREATE_NEW fails on any name that is there, a link included; the
        // new file takes the folder's inherited ACL.
        file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a name already taken is worth another draw; any other error ends the save.
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) return false;
    }
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool written = WriteWhole(file, bytes);
    // Closed before the move: the handle shares no access, so the rename would fail while it is
    // open.
    const bool closed = CloseHandle(file) != 0;
    if (written && closed &&
        MoveFileExW(temporary.c_str(), target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    DeleteFileW(temporary.c_str());
    return false;
}
