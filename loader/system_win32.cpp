// The loader's system part on Windows. The console's Ctrl-C, Ctrl-Break and
// close only set a flag; the download's own cancel runs at its next pass.
// A child for one board is cancelled through a named event its parent hands
// it in the environment: console events do not reach a child that has no
// console of its own, or one started in its own process group. A parent that
// dies without setting the event closes the child's input pipe, which the
// child watches.
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <string>
#include <thread>

#include "loader_texts.h"
#include "pause.h"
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

class Win32Child : public ChildProcess {
public:
    Win32Child(PROCESS_INFORMATION process, HANDLE input, HANDLE output, HANDLE cancel)
        : process_(process), input_(input), output_(output), cancel_(cancel) {}
    ~Win32Child() override {
        Wait();
        CloseHandle(input_);
        CloseHandle(output_);
        CloseHandle(cancel_);
        CloseHandle(process_.hThread);
        CloseHandle(process_.hProcess);
    }
    bool Send(const std::string& bytes) override {
        const char* data = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            DWORD written = 0;
            if (!WriteFile(input_, data, static_cast<DWORD>(left), &written, nullptr) ||
                written == 0)
                return false;
            data += written;
            left -= written;
        }
        return true;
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
    HANDLE input_;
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

void PrepareTerminal() {
    for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        const HANDLE console = GetStdHandle(which);
        DWORD mode = 0;
        // Consoles before Windows 10 refuse this and print the sequences.
        if (GetConsoleMode(console, &mode))
            SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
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
    // The child's input; our end is not inherited, or a later child would
    // keep it open after our death.
    HANDLE inputRead = nullptr;
    HANDLE inputWrite = nullptr;
    if (!CreatePipe(&inputRead, &inputWrite, &inheritable, 0)) {
        CloseHandle(readEnd);
        CloseHandle(writeEnd);
        return nullptr;
    }
    SetHandleInformation(inputWrite, HANDLE_FLAG_INHERIT, 0);

    static LONG children = 0;
    const std::string eventName = "velmora8-cancel-" + std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(InterlockedIncrement(&children));
    HANDLE cancel = CreateEventA(nullptr, TRUE, FALSE, eventName.c_str());

    std::string commandLine = Quoted(program);
    for (const std::string& argument : arguments) commandLine.append(" ").append(Quoted(argument));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputRead;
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
    CloseHandle(inputRead);
    if (!started) {
        CloseHandle(readEnd);
        CloseHandle(inputWrite);
        CloseHandle(cancel);
        return nullptr;
    }
    return std::make_unique<Win32Child>(process, inputWrite, readEnd, cancel);
}

std::string ReadFromParent(std::size_t count, bool& complete) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    std::string bytes(count, '\0');
    std::size_t got = 0;
    while (got < count) {
        DWORD read = 0;
        if (!ReadFile(input, bytes.data() + got, static_cast<DWORD>(count - got), &read, nullptr) ||
            read == 0)
            break;
        got += read;
    }
    complete = got == count;
    bytes.resize(got);
    return bytes;
}

void WatchParent() {
    std::thread([] {
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        char one;
        DWORD read = 0;
        while (ReadFile(input, &one, 1, &read, nullptr) && read > 0) {
        }
        cancelSignalled = true;
    }).detach();
}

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
    const char* data = record.data();
    std::size_t left = record.size();
    while (ok && left > 0) {
        DWORD written = 0;
        ok = WriteFile(file, data, static_cast<DWORD>(left), &written, nullptr) && written > 0;
        data += written;
        left -= written;
    }
    if (!ok && left < record.size()) {
        SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
    }
    if (locked) UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(file);
    return ok;
}

std::string DeviceIdentity(const std::string& device) {
    // COM5, com5 and \\.\COM5 are one port.
    std::string name = device;
    if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    char full[MAX_PATH];
    if (name.rfind("COM", 0) != 0 && GetFullPathNameA(name.c_str(), sizeof full, full, nullptr) > 0)
        name = full;
    return name;
}

bool IsOwnTerminal(const std::string& device) {
    std::string name = DeviceIdentity(device);
    return name == "CON" || name == "CONIN$" || name == "CONOUT$";
}

const char* PermissionText() { return loader_texts::PortPermissionWindows; }

// Windows does not say who holds a port.
std::string DeviceHolder(const std::string&) { return {}; }

int TerminalColumns(std::FILE* stream) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    if (!GetConsoleScreenBufferInfo(StreamHandle(stream), &info)) return 0;
    return info.srWindow.Right - info.srWindow.Left + 1;
}

std::string SerialDeviceName(const std::string& port) {
    // Every COMn in the device namespace: the bare name opens only COM1 to
    // COM9.
    const bool com = port.size() > 3 && (port[0] == 'C' || port[0] == 'c') &&
                     (port[1] == 'O' || port[1] == 'o') && (port[2] == 'M' || port[2] == 'm') &&
                     port.find_first_not_of("0123456789", 3) == std::string::npos;
    if (com) return "\\\\.\\" + port;
    return port;
}
