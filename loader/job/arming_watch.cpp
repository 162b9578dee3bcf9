// The wait for the next board on every system: the lines kept between waits
// and the look at the device, over the per-system parts of arming_backend.h.
#include "job/arming_watch.h"

#include <optional>

#include "os/arming_backend.h"

namespace {

// A tenth of a second between looks at the device: an adapter is never
// unplugged and plugged in again faster, and a cancel waits no longer.
constexpr int LookIntervalMs = 100;
// Reads of what is there already, without waiting, before a busy look stops:
// input that never stops coming cannot hold up the board.
constexpr int ReadsPerLook = 64;

// What came on standard input and is not yet handed out as a line.
InputLines pending;

// Reads once, waiting at most timeoutMs; true when bytes came.
bool ReadInput(bool watchInput, int timeoutMs) {
    std::string bytes;
    if (WaitForInput(watchInput, timeoutMs, bytes) == InputState::Ended && watchInput) {
        pending.Feed(bytes);
        pending.End();
        return false;
    }
    pending.Feed(bytes);
    return !bytes.empty();
}

std::vector<InputLine> TakeAll() {
    std::vector<InputLine> lines;
    while (std::optional<InputLine> line = pending.Take()) lines.push_back(std::move(*line));
    return lines;
}

}  // namespace

Arming WaitForArming(const std::string& port, bool readLines,
                     const std::function<bool()>& cancelled,
                     const std::function<void()>& deviceGone,
                     const std::function<bool()>& arrived) {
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
            if (std::optional<InputLine> line = pending.Take()) {
                return {ArmedBy::Line, line->text, line->tooLong};
            }
            if (pending.Ended() && !watchDevice && !arrived) return {ArmedBy::InputEnded, {}};
        }
        if (cancelled()) return {ArmedBy::Cancelled, {}};
        if (arrived && arrived()) return {ArmedBy::DeviceReturned, {}};
        if (watchDevice) {
            const std::optional<std::string> now = PresentDeviceIdentity(port);
            if (!now) {
                seenGone();
            } else if (wentAway || *now != *first) {
                return {ArmedBy::DeviceReturned, {}};
            }
        }
        (void)ReadInput(readLines && !pending.Ended(), LookIntervalMs);
    }
}

std::vector<InputLine> InputWhileBusy(bool readLines) {
    for (int i = 0; readLines && !pending.Ended() && i < ReadsPerLook; ++i) {
        if (!ReadInput(true, 0)) break;
    }
    return TakeAll();
}

bool InputFromTerminal() { return InputIsInteractive(); }

std::vector<InputLine> ResetArming() {
    std::vector<InputLine> lines = TakeAll();
    pending.Clear();
    return lines;
}
