// The Platform the loader hands the download: the status text becomes
// progress events, each dialog an outcome, the port error box an outcome
// reported at once (it asks the download to shut down, so the probe wait
// ends at its next pass instead of after three minutes). Its tick is a real
// second of the steady clock, and a cancel signal becomes the download's own
// cancel at the next pass.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "events.h"
#include "outcome.h"
#include "platform.h"

// A text of the tool as the loader shows it: UTF-8, the sentence breaks of
// the dialogs as line ends, no blank lines around it.
std::string DisplayText(std::string_view cp1252);

class LoaderPlatform : public Platform {
public:
    using Clock = std::chrono::steady_clock;

    LoaderPlatform(std::string port, int lines, EventSink sink);

    void SetStatusText(std::string_view text) override;
    void MessageDlg(std::string_view text, TMsgDlgType kind) override;
    void ProcessMessages() override;
    void Sleep(int milliseconds) override;
    void WaitForActivity(PortHandleType port) override;
    void ErrorBox(std::string_view text, std::string_view caption) override;

    // After the download: how it ended (a cancel while searching shows no
    // dialog, but is a cancel all the same).
    Outcome FinalOutcome() const;
    int Sent() const { return sent_; }
    double Seconds() const;
    const std::vector<std::string>& Messages() const { return messages_; }

private:
    std::string port_;
    int lines_;
    EventSink sink_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point nextTick_ = start_ + std::chrono::seconds(1);
    int sent_ = 0;
    bool cancelPassedOn_ = false;
    std::optional<Outcome> outcome_;
    std::vector<std::string> messages_;
};
