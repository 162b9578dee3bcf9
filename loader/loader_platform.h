// The Platform the loader hands the download: the lines it sends become
// progress events, each dialog a message of the record, the download's own
// outcome the loader's outcome, the port error box an outcome
// reported at once (it asks the download to shut down, so the probe wait
// ends at its next pass instead of after three minutes). Its tick is a
// second of the steady clock, at most one a pass, as the window's timer
// gives them: a program stopped (Ctrl-Z) and continued later finds its reply
// before the countdown has run out. A cancel signal becomes the download's
// own cancel at the next pass; a line whose reply is still out 0.3 s
// later, or a port that has gone away, ends the download there, so that no
// signal waits for the reply's minute.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "board_run.h"
#include "display_text.h"
#include "events.h"
#include "outcome.h"
#include "platform.h"

// A station repeats the probe this often until the board answers.
inline constexpr auto ProbeRepeat = std::chrono::seconds(2);

// The loader's texts that name the file, the log or the port as given.
std::string FileCannotBeOpenedText(const std::string& file);
std::string InvalidLineText(const std::string& file);
std::string LogCannotBeWrittenText(const std::string& log);
std::string PortCannotBeOpenedText(const std::string& port);
std::string PortWentAwayText(const std::string& port);

class LoaderPlatform : public Platform {
public:
    using Clock = std::chrono::steady_clock;

    LoaderPlatform(PortChoice port, std::string file, int lines, EventSink sink);

    // How long the search lasts, and whether the probe is repeated every
    // ProbeRepeat until the board answers (a station's board may be switched
    // on after the first).
    void SetSearch(int seconds, bool repeatProbe);

    void SetStatusText(std::string_view text) override;
    void MessageDlg(std::string_view text, TMsgDlgType kind) override;
    void ProcessMessages() override;
    void Sleep(int milliseconds) override;
    void WaitForActivity(PortHandleType port) override;
    void ErrorBox(std::string_view text, std::string_view caption) override;

    // After the download: how it ended (a cancel while searching shows no
    // dialog, but is a cancel all the same).
    Outcome FinalOutcome() const;
    // The lines the download sent and got answered.
    int Sent() const;
    int UnansweredLine() const { return unansweredLine_; }
    double Seconds() const;
    const std::vector<std::string>& Messages() const { return messages_; }

private:
    enum class Phase { Opening, Searching, Sending };
    void SearchingEvent(Clock::time_point now, int secondsLeft);
    void Tick(Clock::time_point now);
    void EndWith(Outcome outcome, std::string message);
    // A "line" event for each line sent since the last.
    void ReportLines();

    PortChoice port_;
    std::string file_;
    int lines_;
    EventSink sink_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point searchStart_ = start_;
    Clock::time_point nextTick_ = start_ + std::chrono::seconds(1);
    Clock::time_point cancelSeen_{};
    Phase phase_ = Phase::Opening;
    bool portOpened_ = false;
    int searchSeconds_ = 180;
    bool repeatProbe_ = false;
    int searchTicks_ = 0;
    int probes_ = 0;
    Clock::time_point nextProbe_{};
    int reportedLines_ = 0;
    int unansweredLine_ = 0;
    bool cancelPassedOn_ = false;
    // Set when the loader itself ended the download, or its port did not
    // open; otherwise the download's own outcome holds.
    std::optional<Outcome> outcome_;
    std::vector<std::string> messages_;
};
