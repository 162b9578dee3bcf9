// The wait for the next board on every system: the lines kept between waits
// and the look at the device, over the per-system parts of arming_backend.h.
#include "arming_watch.h"

#include <optional>

#include "arming_backend.h"

namespace {

// A tenth of a second between looks at the device: an adapter is never
// unplugged and plugged in again faster, and a cancel waits no longer.
constexpr int LookIntervalMs = 100;

// What came on standard input and is not yet handed out as a line.
std::string pendingInput;
// The last line handed out ended with CR: an LF right after it is that
// line's end, not an empty line of its own.
bool lastEndWasCr = false;
bool inputEnded = false;

// Takes the first whole line out of pendingInput.
std::optional<std::string> TakeLine() {
    if (lastEndWasCr && !pendingInput.empty()) {
        if (pendingInput.front() == '\n') pendingInput.erase(0, 1);
        lastEndWasCr = false;
    }
    const std::size_t end = pendingInput.find_first_of("\r\n");
    if (end == std::string::npos) {
        if (!inputEnded || pendingInput.empty()) return std::nullopt;
        std::string last;
        last.swap(pendingInput);
        return last;
    }
    std::string line = pendingInput.substr(0, end);
    lastEndWasCr = pendingInput[end] == '\r';
    pendingInput.erase(0, end + 1);
    return line;
}

}  // namespace

Arming WaitForArming(const std::string& port, bool readLines,
                     const std::function<bool()>& cancelled,
                     const std::function<void()>& deviceGone) {
    const bool watchDevice = !port.empty();
    const std::optional<std::string> first =
        watchDevice ? PresentDeviceIdentity(port) : std::optional<std::string>();
    bool wentAway = false;
    const auto seenGone = [&] {
        if (wentAway) return;
        wentAway = true;
        if (deviceGone) deviceGone();
    };
    if (watchDevice && !first) seenGone();
    for (;;) {
        if (readLines) {
            if (std::optional<std::string> line = TakeLine()) return {ArmedBy::Line, *line};
            if (inputEnded && !watchDevice) return {ArmedBy::InputEnded, {}};
        }
        if (cancelled()) return {ArmedBy::Cancelled, {}};
        if (watchDevice) {
            const std::optional<std::string> now = PresentDeviceIdentity(port);
            if (!now) {
                seenGone();
            } else if (wentAway || *now != *first) {
                return {ArmedBy::DeviceReturned, {}};
            }
        }
        const bool watchInput = readLines && !inputEnded;
        if (WaitForInput(watchInput, LookIntervalMs, pendingInput) == InputState::Ended &&
            watchInput) {
            inputEnded = true;
        }
    }
}
