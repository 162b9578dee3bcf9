// The Platform the loader hands the download: the lines it sends become
// progress events, each dialog a message of the record, the download's own
// outcome the loader's outcome, the port error box an outcome
// reported at once (it asks the download to shut down, so the probe wait
// ends at its next pass instead of after three minutes). Its tick is a
// second of the steady clock, at most one a pass, as the window's timer
// gives them: a program stopped (Ctrl-Z) and continued later finds its reply
// before the countdown has run out. A cancel signal becomes the download's
// own cancel at the next pass; a line whose reply is still out 0.3 s
// later, or a port that the download says has gone away, ends the download
// there, so that no signal waits for the reply's minute.
//
// The search is the loader's to time: it lasts the seconds SetSearch gives,
// and a station has the download probe again every ProbeRepeat until the
// board answers. What it reports of the download it learns from the
// download's own calls and values (platform.h, download.h), never from the
// engine's variables: the phases, each line handed to the link, each reply.
// The download hands over each line's reply before it acknowledges the line;
// the loader counts the reply's first byte and its wait (reply_evidence.h),
// warns once when the waits say a USB adapter holds them back, and, when a
// reply is expected (--expect-reply) and another came, refuses it, so that
// the download ends there, before the acknowledgement goes out. The windows'
// platforms do none of this; the download itself is the same for both.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "download.h"
#include "job/port_choice.h"
#include "platform.h"
#include "report/display_text.h"
#include "report/events.h"
#include "report/outcome.h"
#include "report/reply_evidence.h"

// A station repeats the probe this often until the board answers.
inline constexpr auto ProbeRepeat = std::chrono::seconds(2);

class LoaderPlatform : public Platform {
public:
    using Clock = std::chrono::steady_clock;

    LoaderPlatform(PortChoice port, std::string file, int lines, EventSink sink);

    // How long the search lasts, and whether the probe is repeated every
    // ProbeRepeat until the board answers (a station's board may be switched
    // on after the first).
    void SetSearch(int seconds, bool repeatProbe);
    // The one reply each line must get; with none, any reply will do, as in
    // the windows.
    void ExpectReply(std::optional<unsigned char> reply) { expectedReply_ = reply; }

    void SetStatusText(std::string_view text) override;
    void MessageDlg(std::string_view text, TMsgDlgType kind) override;
    void ProcessMessages() override;
    void Sleep(int milliseconds) override;
    void WaitForActivity(PortHandleType port) override;
    void ErrorBox(std::string_view text, std::string_view caption) override;
    void PhaseChanged(DownloadPhase phase) override;
    std::int32_t ProbeWaitTicks() override;
    bool ProbeAgain() override;
    void LineHandedToLink(std::string_view line) override;
    bool AcceptReply(unsigned char reply) override;
    void PortWentAway() override;

    // After the download: how it ended (a cancel while searching shows no
    // dialog, but is a cancel all the same).
    Outcome FinalOutcome() const;
    // The lines the download sent and got answered.
    int Sent() const;
    int UnansweredLine() const { return unansweredLine_; }
    double Seconds() const;
    const std::vector<std::string>& Messages() const { return messages_; }
    // The replies of the download so far.
    const ReplyEvidence& Evidence() const { return evidence_; }
    // The warnings given during the download (a slow adapter), as shown.
    const std::vector<std::string>& Warnings() const { return warnings_; }
    // The line whose reply was not the one expected; 0 when none.
    int RefusedLine() const { return refusedLine_; }
    // Once the download has ended: the warning for slow replies, when the
    // waits of the whole download call for it and none was given yet.
    void CheckRepliesAtTheEnd() { WarnIfSlow(true); }

private:
    void SearchingEvent(Clock::time_point now);
    void Tick(Clock::time_point now);
    void EndWith(Outcome outcome, std::string message);
    // A "line" event for each line sent since the last.
    void ReportLines();
    // The first pass after a line was handed over comes after its write
    // returned: the line is taken as written then.
    void MarkWritten(Clock::time_point now);
    // The median is looked at from SlowReplyLines replies on, and then each
    // time the replies have grown by an eighth (a median of every reply
    // would cost a long file's square), or, atTheEnd, once more.
    void WarnIfSlow(bool atTheEnd = false);

    PortChoice port_;
    std::string file_;
    int lines_;
    EventSink sink_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point searchStart_ = start_;
    Clock::time_point nextTick_ = start_ + std::chrono::seconds(1);
    Clock::time_point cancelSeen_{};
    DownloadPhase phase_ = DownloadPhase::Idle;
    int searchSeconds_ = ProbeTimeoutTicks;
    bool repeatProbe_ = false;
    int searchTicks_ = 0;
    int probes_ = 0;
    Clock::time_point nextProbe_{};
    int reportedLines_ = 0;
    int unansweredLine_ = 0;
    bool cancelPassedOn_ = false;
    // Set when the loader itself ended the download (a refused line, a port
    // gone, a cancel past its grace) or its port did not open; otherwise the
    // download's own outcome holds.
    std::optional<Outcome> outcome_;
    std::vector<std::string> messages_;

    // Where the line under way stands: handed over to be written, written
    // (its last byte on the wire at writtenAt_), or none under way.
    enum class ReplyWait { None, Handed, Written };
    ReplyWait replyWait_ = ReplyWait::None;
    Clock::time_point handedAt_{};
    Clock::time_point writtenAt_{};
    std::size_t lineLength_ = 0;
    // Ticks since the line under way was handed over.
    int replyTicks_ = 0;
    std::optional<unsigned char> expectedReply_;
    ReplyEvidence evidence_;
    bool warnedSlow_ = false;
    std::size_t nextSlowCheck_ = SlowReplyLines;
    std::vector<std::string> warnings_;
    int refusedLine_ = 0;
};
