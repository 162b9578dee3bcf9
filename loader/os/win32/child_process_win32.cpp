// The child processes on Windows. A child is cancelled through a named event
// its parent hands it in the environment: console events do not reach a
// child that has no console of its own, or one started in its own process
// group. A parent that dies without setting the event closes the child's
// input pipe, which the child watches as well.
#include <windows.h>

#include <string>
#include <thread>

#include "os/cancel_signal.h"
#include "os/child_process.h"
#include "os/win32/write_all_win32.h"

namespace {

// The exit statuses the loader itself ends with.
bool LoaderStatus(DWORD status) { return status <= 9 || status == 130; }

constexpr char CancelEventVariable[] = "VELMORA8_CANCEL_EVENT";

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
        return WriteAll(input_, bytes.data(), bytes.size()) == bytes.size();
    }
    std::size_t Read(char* buffer, std::size_t capacity) override {
        DWORD got = 0;
        if (!ReadFile(output_, buffer, static_cast<DWORD>(capacity), &got, nullptr)) return 0;
        return got;
    }
    void Cancel() override { SetEvent(cancel_); }
    // Windows has no signals: a child ended by TerminateProcess (End Task)
    // or by a crash ends with a status the loader never gives (a crash's
    // exception code, the killer's choice), and counts as killed.
    int Wait() override {
        WaitForSingleObject(process_.hProcess, INFINITE);
        DWORD status = 1;
        if (!GetExitCodeProcess(process_.hProcess, &status)) return ChildKilled;
        return LoaderStatus(status) ? static_cast<int>(status) : ChildKilled;
    }

private:
    PROCESS_INFORMATION process_;
    HANDLE input_;
    HANDLE output_;
    HANDLE cancel_;
};

}  // namespace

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
    // The parent's cancel: the event it named in our environment.
    char name[MAX_PATH];
    const DWORD length = GetEnvironmentVariableA(CancelEventVariable, name, sizeof name);
    const HANDLE cancel =
        length > 0 && length < sizeof name ? OpenEventA(SYNCHRONIZE, FALSE, name) : nullptr;
    if (cancel != nullptr) {
        std::thread([cancel] {
            if (WaitForSingleObject(cancel, INFINITE) == WAIT_OBJECT_0) SignalCancel();
        }).detach();
    }
    // The parent's death: the end of our input.
    std::thread([] {
        const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        char one;
        DWORD read = 0;
        while (ReadFile(input, &one, 1, &read, nullptr) && read > 0) {
        }
        SignalCancel();
    }).detach();
}

bool InputIsParentPipe() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    return input != nullptr && input != INVALID_HANDLE_VALUE &&
           GetFileType(input) == FILE_TYPE_PIPE;
}
