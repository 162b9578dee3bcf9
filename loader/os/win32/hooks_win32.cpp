// The hooks on Windows: cmd /v:on /s /c in a job object that ends with its handle, so
// that a time-out or a cancel ends the command and whatever it started. The
// environment block is the loader's with the hook's variables set over it,
// as UTF-16; the output is read by a thread of its own, the input written by
// another, so that neither can stall the wait for the end.
#include <windows.h>

#include <cwchar>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "os/cancel_signal.h"
#include "os/hooks.h"
#include "os/win32/write_all_win32.h"
#include "wide_text_win32.h"

namespace {

constexpr DWORD PassMs = 50;

// The loader's environment with the variables set over it, as CreateProcessW
// takes it: NAME=value entries, each ended by a zero, and one more zero.
std::vector<wchar_t> EnvironmentBlock(const std::map<std::string, std::string>& variables) {
    std::map<std::wstring, std::wstring> entries;
    if (wchar_t* own = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = own; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
            const std::wstring text = entry;
            // Entries such as "=C:=C:\\" keep their leading '='.
            const std::size_t equals = text.find(L'=', 1);
            entries[text.substr(0, equals)] =
                equals == std::wstring::npos ? std::wstring() : text.substr(equals + 1);
        }
        FreeEnvironmentStringsW(own);
    }
    for (const auto& [name, value] : variables)
        entries[WideText(name, CP_UTF8)] = WideText(value, CP_UTF8);
    std::vector<wchar_t> block;
    for (const auto& [name, value] : entries) {
        block.insert(block.end(), name.begin(), name.end());
        block.push_back(L'=');
        block.insert(block.end(), value.begin(), value.end());
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

struct Handle {
    HANDLE value = nullptr;
    ~Handle() { Close(); }
    void Close() {
        if (value != nullptr && value != INVALID_HANDLE_VALUE) CloseHandle(value);
        value = nullptr;
    }
};

}  // namespace

HookResult RunHook(const std::string& command,
                   const std::map<std::string, std::string>& environment, const std::string& input,
                   std::chrono::milliseconds limit) {
    HookResult result;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Handle inputOurs, inputTheirs, outputOurs, outputTheirs;
    if (!CreatePipe(&inputTheirs.value, &inputOurs.value, &inherit, 0) ||
        !CreatePipe(&outputOurs.value, &outputTheirs.value, &inherit, 0)) {
        return result;
    }
    SetHandleInformation(inputOurs.value, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(outputOurs.value, HANDLE_FLAG_INHERIT, 0);

    Handle job;
    job.value = CreateJobObjectW(nullptr, nullptr);
    if (job.value == nullptr) return result;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    SetInformationJobObject(job.value, JobObjectExtendedLimitInformation, &limits, sizeof limits);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inputTheirs.value;
    startup.hStdOutput = outputTheirs.value;
    startup.hStdError = outputTheirs.value;
    // /v:on: a variable written !NAME! is expanded after cmd has parsed the
    // line, so that a serial holding & or > stays a value (%NAME% would be
    // parsed as part of the command). /s: the outer quotes are the ones
    // added here, whatever the command holds.
    std::wstring line = L"cmd /v:on /s /c \"" + WideText(command, CP_UTF8) + L"\"";
    std::vector<wchar_t> environmentBlock = EnvironmentBlock(environment);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED | CREATE_NO_WINDOW,
                        environmentBlock.data(), nullptr, &startup, &process)) {
        return result;
    }
    Handle processHandle{process.hProcess};
    Handle threadHandle{process.hThread};
    AssignProcessToJobObject(job.value, process.hProcess);
    ResumeThread(process.hThread);
    inputTheirs.Close();
    outputTheirs.Close();

    std::mutex mutex;
    std::string output;
    std::thread reader([&, handle = outputOurs.value] {
        char chunk[4096];
        DWORD got = 0;
        while (ReadFile(handle, chunk, sizeof chunk, &got, nullptr) && got > 0) {
            const std::lock_guard lock(mutex);
            if (output.size() < sizeof chunk) output.append(chunk, got);
        }
    });
    std::thread writer([&, handle = inputOurs.value] {
        WriteAll(handle, input.data(), input.size());
        CloseHandle(handle);
    });
    inputOurs.value = nullptr;  // the writer closes it

    const auto deadline = std::chrono::steady_clock::now() + limit;
    DWORD waited = WAIT_TIMEOUT;
    while ((waited = WaitForSingleObject(process.hProcess, PassMs)) == WAIT_TIMEOUT) {
        const bool cancelled = CancelSignalled();
        if (cancelled || std::chrono::steady_clock::now() >= deadline) {
            result.end = cancelled ? HookResult::End::Cancelled : HookResult::End::TimedOut;
            break;
        }
    }
    DWORD status = 0;
    if (waited == WAIT_OBJECT_0 && GetExitCodeProcess(process.hProcess, &status)) {
        result.end = HookResult::End::Exited;
        result.status = static_cast<int>(status);
    }
    // Ends whatever is left in the job, so that the pipes close and the
    // threads come back.
    TerminateJobObject(job.value, 1);
    writer.join();
    reader.join();
    const std::lock_guard lock(mutex);
    result.firstLine = FirstLine(output);
    return result;
}
