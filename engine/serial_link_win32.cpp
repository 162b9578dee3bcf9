// The serial link on Windows. Interface n is the device \\.\COMn, opened
// for this process alone, synchronously (not overlapped), with the driver's
// queue sizes and read time-outs left as they are. A poll asks the driver how
// many bytes it holds and reads only those, so it returns at once whatever the
// read time-outs are. Writes alone get a time-out (line_settings_win32.h):
// a write call the driver takes nothing of for WriteStallMs gives up
// silently. The wait polls the driver's queue once a millisecond: a handle
// that is not overlapped cannot be waited on with a time-out.
#include <windows.h>

#include <chrono>
#include <string>

#include "line_settings_win32.h"
#include "pause.h"
#include "serial_backend.h"

namespace {

HANDLE AsHandle(PortHandleType handle) { return reinterpret_cast<HANDLE>(handle); }

// The errors a port reports once its device has gone (a USB adapter pulled
// out): usbser answers ERROR_BAD_COMMAND, FTDI and Prolific drivers
// ERROR_ACCESS_DENIED or ERROR_GEN_FAILURE, others say it outright. An open
// handle of a device that is still there never gets these. Not among them:
// ERROR_OPERATION_ABORTED, which a driver with fAbortOnError set returns
// after a line error until ClearCommError runs; the device is still there.
bool IsVanished(DWORD error) {
    switch (error) {
        case ERROR_BAD_COMMAND:
        case ERROR_ACCESS_DENIED:
        case ERROR_GEN_FAILURE:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
            return true;
        default:
            return false;
    }
}

PortState StateAfterFailure() {
    return IsVanished(GetLastError()) ? PortState::Vanished : PortState::Alive;
}

// How many received bytes the driver holds; also clears its error state
// (overrun, framing, parity), which would otherwise stop further transfers.
PortState QueuedBytes(HANDLE port, DWORD& queued) {
    queued = 0;
    DWORD errors = 0;
    COMSTAT status{};
    if (!ClearCommError(port, &errors, &status)) return StateAfterFailure();
    queued = status.cbInQue;
    return PortState::Alive;
}

}  // namespace

namespace {

// The settings and time-outs the port had before we opened it, put back on
// close: Windows' drivers keep both for the next program that opens the
// port. (Wine gives every open fresh time-outs, so its tests cannot see the
// time-outs put back.)
DCB savedSettings{};
bool haveSavedSettings = false;
COMMTIMEOUTS savedTimeouts{};
bool haveSavedTimeouts = false;

PortOpenFailure FailureOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_BAD_NETPATH:
            return PortOpenFailure::Missing;
        // Windows reports a port that another program holds as access denied
        // as well; the text says both.
        case ERROR_ACCESS_DENIED:
            return PortOpenFailure::PermissionDenied;
        case ERROR_SHARING_VIOLATION:
        case ERROR_BUSY:
            return PortOpenFailure::Busy;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_FUNCTION:
            return PortOpenFailure::NotSerial;
        default:
            return PortOpenFailure::Other;
    }
}

}  // namespace

// Every COMn in the device namespace: the bare name opens only COM1 to COM9.
std::string BackendDeviceName(int portNumber) { return "\\\\.\\COM" + std::to_string(portNumber); }

PortHandleType BackendOpen(const std::string& name, PortOpenFailure& failure) {
    failure = PortOpenFailure::None;
    haveSavedSettings = false;
    haveSavedTimeouts = false;
    const HANDLE port = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        failure = FailureOf(GetLastError());
        return InvalidPortHandle;
    }

    DCB reported{};
    reported.DCBlength = sizeof reported;
    // A driver that cannot report its settings keeps them, and its time-outs;
    // the port stays open and the board's answer, or its silence, shows
    // whether they fit.
    if (!GetCommState(port, &reported)) return reinterpret_cast<PortHandleType>(port);
    savedSettings = reported;
    haveSavedSettings = true;
    DCB settings = LinkLineSettings(reported);
    // A driver that refuses one of these keeps its own; the board's answer
    // tells the operator more than an error box could.
    (void)SetCommState(port, &settings);
    // A driver without time-outs keeps writing as it did.
    COMMTIMEOUTS reportedTimeouts{};
    if (GetCommTimeouts(port, &reportedTimeouts)) {
        savedTimeouts = reportedTimeouts;
        haveSavedTimeouts = true;
        COMMTIMEOUTS timeouts = LinkTimeouts(reportedTimeouts);
        (void)SetCommTimeouts(port, &timeouts);
    }
    return reinterpret_cast<PortHandleType>(port);
}

void BackendForgetSavedSettings() {
    haveSavedSettings = false;
    haveSavedTimeouts = false;
}

void BackendClose(PortHandleType handle) {
    // A device that has gone away refuses these; it has nothing to keep.
    if (haveSavedSettings) {
        (void)SetCommState(AsHandle(handle), &savedSettings);
        haveSavedSettings = false;
    }
    if (haveSavedTimeouts) {
        (void)SetCommTimeouts(AsHandle(handle), &savedTimeouts);
        haveSavedTimeouts = false;
    }
    // The handle is gone afterwards either way; a failure leaves nothing to
    // retry.
    (void)CloseHandle(AsHandle(handle));
}

void BackendPurge(PortHandleType handle) {
    // A port that cannot purge has nothing queued worth keeping either; a
    // device that has gone is noticed by the next send or poll.
    (void)PurgeComm(AsHandle(handle),
                    PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
}

PortState BackendWrite(PortHandleType handle, const char* data, std::size_t count) {
    const HANDLE port = AsHandle(handle);
    DWORD queued = 0;
    if (QueuedBytes(port, queued) == PortState::Vanished) return PortState::Vanished;
    // Each write returns once the driver has queued everything or the write
    // time-out has passed; what it did take is not sent again, and a write
    // that took nothing at all gives up, the rest lost, silently.
    while (count > 0) {
        DWORD written = 0;
        if (!WriteFile(port, data, static_cast<DWORD>(count), &written, nullptr))
            return StateAfterFailure();
        if (written == 0) return PortState::Alive;
        data += written;
        count -= written;
    }
    return PortState::Alive;
}

PortState BackendRead(PortHandleType handle, unsigned char* buffer, int capacity, int& count) {
    count = 0;
    const HANDLE port = AsHandle(handle);
    DWORD queued = 0;
    if (const PortState state = QueuedBytes(port, queued); queued == 0) return state;
    const DWORD wanted =
        queued < static_cast<DWORD>(capacity) ? queued : static_cast<DWORD>(capacity);
    DWORD got = 0;
    if (!ReadFile(port, buffer, wanted, &got, nullptr)) return StateAfterFailure();
    count = static_cast<int>(got);
    return PortState::Alive;
}

PortState BackendWait(PortHandleType handle, int timeoutMs, bool& ready) {
    // WaitCommEvent would block without a time-out on a handle that is not
    // overlapped, and read time-outs would change the driver's settings and
    // take the byte; so look at the queue once a millisecond, sleeping in
    // between. The download holds the timer at 1 ms (FinePauses), so a
    // byte is seen about a millisecond after it arrives.
    ready = false;
    const HANDLE port = AsHandle(handle);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        DWORD queued = 0;
        if (QueuedBytes(port, queued) == PortState::Vanished) return PortState::Vanished;
        if (queued > 0) {
            ready = true;
            return PortState::Alive;
        }
        if (std::chrono::steady_clock::now() >= deadline) return PortState::Alive;
        PauseMilliseconds(1);
    }
}
