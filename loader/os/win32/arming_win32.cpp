// The wait for the next board on Windows: the COM port's presence in the
// registry's serial device map (a USB adapter's driver takes its entry out
// when the adapter is unplugged), standard input as a console, a pipe or a
// file. A console hands over a line only once Enter is pressed: the wait
// reads it only when an Enter key press is queued, so that the read returns
// at once and a cancel is never held up by a half-typed serial number.
#include <windows.h>

#include <algorithm>
#include <vector>

#include "os/arming_backend.h"
#include "os/device_names.h"
#include "os/port_list.h"

namespace {

bool EnterQueued(HANDLE console) {
    DWORD count = 0;
    if (!GetNumberOfConsoleInputEvents(console, &count) || count == 0) return false;
    std::vector<INPUT_RECORD> events(count);
    DWORD read = 0;
    if (!PeekConsoleInputW(console, events.data(), count, &read)) return false;
    for (DWORD i = 0; i < read; ++i) {
        const INPUT_RECORD& event = events[i];
        if (event.EventType == KEY_EVENT && event.Event.KeyEvent.bKeyDown &&
            event.Event.KeyEvent.wVirtualKeyCode == VK_RETURN) {
            return true;
        }
    }
    return false;
}

InputState ReadSome(HANDLE input, DWORD wanted, std::string& into) {
    std::vector<char> buffer(std::max<DWORD>(wanted, 1));
    DWORD got = 0;
    if (!ReadFile(input, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
        return InputState::Ended;
    }
    if (got == 0) return InputState::Ended;
    into.append(buffer.data(), got);
    return InputState::Open;
}

}  // namespace

std::optional<std::string> PresentDeviceIdentity(const std::string& port) {
    const std::string wanted = DeviceIdentity(port);
    for (const SerialMapEntry& entry : SerialDeviceMap()) {
        // The driver's device (\Device\VCP0) is new when another adapter
        // takes the same COM number.
        if (DeviceIdentity(entry.port) == wanted) return entry.device;
    }
    return std::nullopt;
}

bool InputIsInteractive() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    return input != nullptr && input != INVALID_HANDLE_VALUE &&
           GetFileType(input) == FILE_TYPE_CHAR;
}

InputState WaitForInput(bool watchInput, int timeoutMs, std::string& into) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (!watchInput) {
        Sleep(static_cast<DWORD>(timeoutMs));
        return InputState::Open;
    }
    if (input == nullptr || input == INVALID_HANDLE_VALUE) return InputState::Ended;
    switch (GetFileType(input)) {
        case FILE_TYPE_CHAR: {
            DWORD mode = 0;
            if (!GetConsoleMode(input, &mode))
                return ReadSome(input, 256, into);  // NUL and the like
            if (WaitForSingleObject(input, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
                return InputState::Open;
            }
            if (EnterQueued(input)) return ReadSome(input, 256, into);
            // Keys without Enter yet, or mouse and focus events: the handle stays
            // signalled until they are read, so wait the interval out here.
            Sleep(static_cast<DWORD>(timeoutMs));
            return InputState::Open;
        }
        case FILE_TYPE_PIPE: {
            DWORD available = 0;
            if (!PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr)) {
                return InputState::Ended;  // the writer has gone
            }
            if (available > 0) return ReadSome(input, available, into);
            Sleep(static_cast<DWORD>(timeoutMs));
            return InputState::Open;
        }
        case FILE_TYPE_DISK:
            return ReadSome(input, 256, into);
        default:
            return InputState::Ended;
    }
}
