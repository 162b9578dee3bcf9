#include "serial_link.h"

#include <chrono>
#include <cstring>
#include <string>

#include "pause.h"
#include "platform.h"
#include "port_setting.h"
#include "serial_backend.h"
#include "texts.h"

PortHandleType PortHandle = InvalidPortHandle;
std::int32_t PortIsOpen = 0;
unsigned char ReceiveBuffer[ReceiveBufferSize] = {};
char SendBuffer[SendBufferSize] = {};
std::string PortDeviceName;
std::function<void(char, std::string_view)> LinkTrace;
std::string PortDeviceTried;
PortOpenFailure PortOpenFailureReason = PortOpenFailure::None;

namespace {

// The one test of whether there is a port to talk to.
bool LinkIsOpen() { return PortHandle != InvalidPortHandle; }

// The device went away under the link: close it, so that every later send and
// poll is a no-op until the next OpenPort.
void CloseIfVanished(PortState state) {
    if (state == PortState::Vanished) ClosePort();
}

}  // namespace

void OpenPort(Platform& platform) {
    if (LinkIsOpen()) ClosePort();
    const bool named = !PortDeviceName.empty();
    PortDeviceTried = named ? PortDeviceName : BackendDeviceName(PortNumber);
    PortHandle = BackendOpen(PortDeviceTried, PortOpenFailureReason);
    PortIsOpen = LinkIsOpen() ? 1 : 0;
    if (!LinkIsOpen()) {
        // The box names the port as it was asked for: COMn, or the device.
        const std::string port = named ? PortDeviceName : "COM" + std::to_string(PortNumber);
        const std::string text = texts::PortErrorBefore + port + texts::PortErrorAfter;
        platform.ErrorBox(text, texts::PortErrorCaption);
    }
}

std::string InterfaceDeviceName(int portNumber) { return BackendDeviceName(portNumber); }

void ClosePort() {
    if (LinkIsOpen()) BackendClose(PortHandle);
    PortHandle = InvalidPortHandle;
    PortIsOpen = 0;
}

void PurgePort() {
    if (LinkIsOpen()) BackendPurge(PortHandle);
}

void SendText() {
    if (!LinkIsOpen()) return;
    const std::size_t length = strnlen(SendBuffer, SendBufferSize - 1);
    if (length == 0) return;
    if (LinkTrace) LinkTrace('>', std::string_view(SendBuffer, length));
    CloseIfVanished(BackendWrite(PortHandle, SendBuffer, length));
}

int PollPort() {
    if (!LinkIsOpen()) return 0;
    int count = 0;
    const PortState state = BackendRead(PortHandle, ReceiveBuffer, ReceiveBufferSize, count);
    CloseIfVanished(state);
    if (count > 0 && LinkTrace) {
        LinkTrace('<', std::string_view(reinterpret_cast<const char*>(ReceiveBuffer),
                                        static_cast<std::size_t>(count)));
    }
    return count;
}

void ClearReceiveBuffer() { std::memset(ReceiveBuffer, 0, sizeof ReceiveBuffer); }

void ResetSerialLink() {
    ClosePort();
    BackendForgetSavedSettings();
    ClearReceiveBuffer();
    std::memset(SendBuffer, 0, sizeof SendBuffer);
    PortDeviceName.clear();
    LinkTrace = nullptr;
    PortDeviceTried.clear();
    PortOpenFailureReason = PortOpenFailure::None;
}

bool IsOpenLinkPort(PortHandleType port) { return LinkIsOpen() && port == PortHandle; }

bool WaitForPortInput(PortHandleType port, int timeoutMs) {
    const auto start = std::chrono::steady_clock::now();
    if (IsOpenLinkPort(port)) {
        bool ready = false;
        const PortState state = BackendWait(port, timeoutMs, ready);
        if (ready) return true;
        CloseIfVanished(state);
        if (state == PortState::Alive) return false;
    }
    // No port, or one that has just vanished: nothing will arrive, so sleep
    // out the rest of the time-out instead of returning to a loop that would
    // call again at once.
    const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now() - start)
                           .count();
    if (spent < timeoutMs) PauseMilliseconds(static_cast<int>(timeoutMs - spent));
    return false;
}
