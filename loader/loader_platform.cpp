#include "loader_platform.h"

#include <algorithm>
#include <string>

#include "cp1252.h"
#include "download.h"
#include "pause.h"
#include "serial_link.h"
#include "system.h"
#include "texts.h"

namespace {

// A cancel signal should not wait for the next tick to be seen; the signal
// usually interrupts the wait anyway, this bounds the one that slips in
// just before it.
constexpr int LongestWaitMs = 200;

Outcome OutcomeOfDialog(std::string_view text) {
    if (text == texts::NoAnswer) return Outcome::NoAnswer;
    if (text == texts::TransmissionError) return Outcome::NoReply;
    if (text == texts::FileCannotBeOpened) return Outcome::FileCannotBeOpened;
    if (text == texts::InvalidLine) return Outcome::InvalidFirmware;
    if (text == texts::TransferCancelled) return Outcome::Cancelled;
    return Outcome::Success;
}

}  // namespace

std::string DisplayText(std::string_view cp1252) {
    const std::string utf8 = Cp1252ToUtf8(cp1252);
    // The dialogs break their sentences with space, carriage return, space.
    std::string text;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        if (utf8[i] != '\r') {
            text += utf8[i];
            continue;
        }
        if (!text.empty() && text.back() == ' ') text.pop_back();
        text += '\n';
        if (i + 1 < utf8.size() && utf8[i + 1] == ' ') ++i;
    }
    const std::size_t first = text.find_first_not_of('\n');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of('\n') - first + 1);
}

LoaderPlatform::LoaderPlatform(std::string port, int lines, EventSink sink)
    : port_(std::move(port)), lines_(lines), sink_(std::move(sink)) {}

void LoaderPlatform::SetStatusText(std::string_view text) {
    if (text == texts::SearchingController) sink_({{"event", "searching"}, {"port", port_}});
}

void LoaderPlatform::MessageDlg(std::string_view text, TMsgDlgType) {
    messages_.push_back(DisplayText(text));
    // The last dialog tells the outcome: a line without reply after a cancel
    // is followed by the cancel text.
    outcome_ = OutcomeOfDialog(text);
}

void LoaderPlatform::ProcessMessages() {
    const auto now = Clock::now();
    while (now >= nextTick_) {
        CountdownTick();
        nextTick_ += std::chrono::seconds(1);
    }
    if (CancelSignalled() && !cancelPassedOn_) {
        cancelPassedOn_ = true;
        RequestCancel();
    }
}

void LoaderPlatform::Sleep(int milliseconds) {
    // The download pauses once a line, right after the acknowledgement.
    ++sent_;
    sink_({{"event", "line"},
           {"port", port_},
           {"sent", sent_},
           {"lines", lines_},
           {"seconds", Seconds()}});
    PauseMilliseconds(milliseconds);
}

void LoaderPlatform::WaitForActivity(PortHandleType) {
    if (CancelSignalled() && !cancelPassedOn_) return;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(nextTick_ - Clock::now()).count();
    WaitForPortInput(static_cast<int>(std::clamp<long long>(left + 1, 1, LongestWaitMs)));
}

void LoaderPlatform::ErrorBox(std::string_view text, std::string_view) {
    messages_.push_back(DisplayText(text));
    outcome_ = Outcome::PortCannotBeOpened;
    RequestShutdown();
}

Outcome LoaderPlatform::FinalOutcome() const {
    if (outcome_) return *outcome_;
    return CancelRequested != 0 ? Outcome::Cancelled : Outcome::NoAnswer;
}

double LoaderPlatform::Seconds() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
}
