// The loader's system part on Windows. The console's Ctrl-C, Ctrl-Break and
// close only set a flag; the download's own cancel runs at its next pass.
// A child for one board is cancelled through a named event its parent hands
// it in the environment: console events do not reach a child that has no
// console of its own, or one started in its own process group.
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "system.h"

namespace {

constexpr char CancelEventVariable[] = "VELMORA8_CANCEL_EVENT";

std::atomic<bool> cancelSignalled{false};
HANDLE cancelEvent = nullptr;  // set by the parent of several boards

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            cancelSignalled = true;
            return TRUE;
        default:
            return FALSE;
    }
}

HANDLE StreamHandle(std::FILE* stream) {
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

std::wstring Wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

// A quote for each argument as the C runtime's command-line parser reads it.
std::string Quoted(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\"") == std::string::npos) return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"')
            quoted.append(backslashes * 2 + 1, '\\');
        else
            quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\');
    return quoted + "\"";
}

class Win32Child : public ChildProcess {
public:
    Win32Child(PROCESS_INFORMATION process, HANDLE output, HANDLE cancel)
        : process_(process), output_(output), cancel_(cancel) {}
    ~Win32Child() override {
        Wait();
        CloseHandle(output_);
        CloseHandle(cancel_);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    std::size_t Read(char* buffer, std::size_t capacity) override {
        DWORD got = 0;
        if (!ReadFile(output_, buffer, static_cast<DWORD>(capacity), &got, nullptr)) return 0;
        return got;
    }
    void Cancel() override { SetEvent(cancel_); }
    int Wait() override {
        WaitForSingleObject(process_.hProcess, INFINITE);
        DWORD status = 1;
        GetExitCodeProcess(process_.hProcess, &status);
        return static_cast<int>(status);
    }

private:
    PROCESS_INFORMATION process_;
    HANDLE output_;
    HANDLE cancel_;
};

}  // namespace

void InstallCancelHandlers() {
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
    char name[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA(CancelEventVariable, name, sizeof name);
    if (length > 0 && length < sizeof name) cancelEvent = OpenEventA(SYNCHRONIZE, FALSE, name);
}

bool CancelSignalled() {
    if (cancelEvent != nullptr && WaitForSingleObject(cancelEvent, 0) == WAIT_OBJECT_0)
        cancelSignalled = true;
    return cancelSignalled;
}

bool IsTerminal(std::FILE* stream) {
    DWORD mode = 0;
    return GetConsoleMode(StreamHandle(stream), &mode) != 0;
}

void WriteText(std::FILE* stream, std::string_view utf8) {
    std::fflush(stream);
    if (IsTerminal(stream)) {
        // The console shows any character when it is given UTF-16.
        const std::wstring wide = Wide(utf8);
        DWORD written = 0;
        WriteConsoleW(StreamHandle(stream), wide.data(), static_cast<DWORD>(wide.size()), &written,
                      nullptr);
        return;
    }
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    std::fflush(stream);
}

std::string ProgramPath(const char* argv0) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length > 0 && length < sizeof path) return std::string(path, length);
    return argv0;
}

std::unique_ptr<ChildProcess> StartChild(const std::string& program,
                                         const std::vector<std::string>& arguments) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) return nullptr;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    static LONG children = 0;
    const std::string eventName = "velmora8-cancel-" + std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(InterlockedIncrement(&children));
    HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());

    std::string commandLine = Quoted(program);
    for (const std::string& argument : arguments) commandLine.append(" ").append(Quoted(argument));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // The child reads the event's name as it starts; only this thread
    // starts children, so setting the variable for the moment is safe.
    SetEnvironmentVariableA(CancelEventVariable, eventName.c_str());
    const BOOL started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                        0, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableA(CancelEventVariable, nullptr);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        CloseHandle(cancel);
        return nullptr;
    }
    return std::make_unique<Win32Child>(process, readEnd, cancel);
}

bool AppendWhole(const std::string& path, const std::string& text) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    // Every writer locks the whole file (and far beyond its end) from before
    // it looks at the size to after its last byte.
    OVERLAPPED whole{};
    bool ok = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
    LARGE_INTEGER size{};
    ok = ok && GetFileSizeEx(file, &size) && SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
    const char* data = text.data();
    std::size_t left = text.size();
    while (ok && left > 0) {
        DWORD written = 0;
        ok = WriteFile(file, data, static_cast<DWORD>(left), &written, nullptr) && written > 0;
        data += written;
        left -= written;
    }
    if (!ok && left < text.size()) {
        SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
    }
    UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(file);
    return ok;
}

std::string UtcTimestamp() {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth,
                  now.wDay, now.wHour, now.wMinute, now.wSecond);
    return text;
}

std::string SerialDeviceName(const std::string& port) {
    // COM1 to COM9 open by their bare names; from COM10 on only with the
    // device namespace prefix.
    const bool com = port.size() > 3 && (port[0] == 'C' || port[0] == 'c') &&
                     (port[1] == 'O' || port[1] == 'o') && (port[2] == 'M' || port[2] == 'm') &&
                     port.find_first_not_of("0123456789", 3) == std::string::npos;
    if (com && port.size() > 4) return "\\\\.\\" + port;
    return port;
}
