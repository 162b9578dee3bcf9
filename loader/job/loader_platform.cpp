#include "job/loader_platform.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>

#include "download.h"
#include "os/adapter_latency.h"
#include "os/cancel_signal.h"
#include "os/device_names.h"
#include "pause.h"
#include "report/display_text.h"
#include "report/loader_messages.h"
#include "report/loader_texts.h"
#include "report/output_queue.h"
#include "serial_link.h"
#include "texts.h"

namespace {

// A cancel signal should not wait for the next tick to be seen; the signal
// usually interrupts the wait anyway, this bounds the one that slips in
// just before it.
constexpr int LongestWaitMs = 200;
// How long a cancelled download may wait for the reply to the line under
// way, so that the board is left between two lines, before it ends anyway.
constexpr auto CancelGrace = std::chrono::milliseconds(300);

// What a dialog of the download is turned into a message from.
struct Dialog {
    std::string_view text;      // as the window would show it
    const std::string& file;    // the firmware file as given
    long long searchedSeconds;  // since the search began
    int line;                   // the line under way
};
using Messages = std::vector<std::string>;

Messages AsShown(const Dialog& dialog) { return {DisplayText(dialog.text)}; }

// The texts that name the file name the one given, not Velmora8.hex.
Messages FileNamed(const Dialog& dialog) { return {FileCannotBeOpenedText(dialog.file)}; }
Messages InvalidLineNamed(const Dialog& dialog) { return {InvalidLineText(dialog.file)}; }

Messages WithSearchTime(const Dialog& dialog) {
    return {DisplayText(dialog.text), DisplayText(loader_texts::NoAnswerAfter) +
                                          std::to_string(dialog.searchedSeconds) + " s."};
}

Messages WithLine(const Dialog& dialog) {
    return {DisplayText(dialog.text), DisplayText(loader_texts::LineLabel) +
                                          std::to_string(dialog.line) +
                                          DisplayText(loader_texts::LineWithoutReply)};
}

// Each way the download can end, as the loader takes it: its outcome (none
// for a download that has not ended, or that the loader ended itself and
// knows why), the messages its dialog becomes, and whether that dialog
// reports a line without reply. The download's LastOutcome() is set before
// the dialog opens.
struct DownloadEnd {
    DownloadOutcome download;
    std::optional<Outcome> outcome;
    Messages (*messages)(const Dialog&);
    bool namesLine;
};

constexpr std::array<DownloadEnd, 11> DownloadEnds{{
    {DownloadOutcome::None, std::nullopt, AsShown, false},
    {DownloadOutcome::ProbeUnanswered, Outcome::ProbeUnanswered, WithSearchTime, false},
    {DownloadOutcome::CancelledWhileProbing, Outcome::Cancelled, AsShown, false},
    {DownloadOutcome::FileCannotBeOpened, Outcome::FileCannotBeOpened, FileNamed, false},
    {DownloadOutcome::InvalidLine, Outcome::InvalidFirmware, InvalidLineNamed, false},
    {DownloadOutcome::LineUnanswered, Outcome::LineUnanswered, WithLine, true},
    {DownloadOutcome::LineRefused, Outcome::LineRefused, AsShown, false},
    {DownloadOutcome::CancelledWhileTransferring, Outcome::Cancelled, AsShown, false},
    {DownloadOutcome::CancelledThenUnanswered, Outcome::Cancelled, AsShown, false},
    {DownloadOutcome::Succeeded, Outcome::Success, AsShown, false},
    {DownloadOutcome::Closed, std::nullopt, AsShown, false},
}};

constexpr bool OneRowEach() {
    for (std::size_t i = 0; i < DownloadEnds.size(); ++i) {
        if (static_cast<std::size_t>(DownloadEnds[i].download) != i) return false;
    }
    return DownloadEnds.size() == static_cast<std::size_t>(DownloadOutcome::Closed) + 1;
}
static_assert(OneRowEach(), "one row for each DownloadOutcome, in its order");

const DownloadEnd& EndOf(DownloadOutcome download) {
    return DownloadEnds[static_cast<std::size_t>(download)];
}

const char* ReasonText(PortOpenFailure failure) {
    switch (failure) {
        case PortOpenFailure::Missing:
            return loader_texts::PortMissing;
        case PortOpenFailure::PermissionDenied:
            return PermissionRefusalCause() == PermissionCause::NotInGroup
                       ? loader_texts::PortPermissionPosix
                       : loader_texts::PortPermissionWindows;
        case PortOpenFailure::Busy:
            return loader_texts::PortBusy;
        case PortOpenFailure::NotSerial:
            return loader_texts::PortNotSerial;
        case PortOpenFailure::Other:
        case PortOpenFailure::None:
            break;
    }
    return loader_texts::PortOtherFailure;
}

}  // namespace

LoaderPlatform::LoaderPlatform(PortChoice port, std::string file, int lines, EventSink sink)
    : port_(std::move(port)), file_(std::move(file)), lines_(lines), sink_(std::move(sink)) {}

void LoaderPlatform::SetSearch(int seconds, bool repeatProbe) {
    searchSeconds_ = seconds;
    repeatProbe_ = repeatProbe;
}

void LoaderPlatform::SearchingEvent(Clock::time_point now) {
    sink_({{"event", "searching"},
           {"probes", probes_},
           {"seconds", std::chrono::duration<double>(now - searchStart_).count()},
           {"seconds_left", std::max(0, searchSeconds_ - searchTicks_)}});
}

void LoaderPlatform::PhaseChanged(DownloadPhase phase) {
    phase_ = phase;
    if (phase != DownloadPhase::Probing) return;
    searchStart_ = Clock::now();
    // The download sends the first probe right after this.
    probes_ = 1;
    searchTicks_ = 0;
    nextProbe_ = searchStart_ + ProbeRepeat;
    SearchingEvent(searchStart_);
}

// The search lasts --wait seconds of running time, not the window's three
// minutes.
std::int32_t LoaderPlatform::ProbeWaitTicks() { return searchSeconds_; }

bool LoaderPlatform::ProbeAgain() {
    const auto now = Clock::now();
    if (!repeatProbe_ || now < nextProbe_ || CancelSignalled()) return false;
    // A board switched on late answers the next probe.
    ++probes_;
    nextProbe_ += ProbeRepeat;
    if (nextProbe_ <= now) nextProbe_ = now + ProbeRepeat;
    SearchingEvent(now);
    return true;
}

// The loader shows no status field: the lines come from LineHandedToLink.
void LoaderPlatform::SetStatusText(std::string_view) {}

void LoaderPlatform::LineHandedToLink(std::string_view line) {
    replyWait_ = ReplyWait::Handed;
    handedAt_ = Clock::now();
    lineLength_ = line.size();
    replyTicks_ = 0;
}

void LoaderPlatform::MessageDlg(std::string_view text, TMsgDlgType) {
    const DownloadEnd& end = EndOf(LastOutcome());
    const int line = LinesSent() + 1;
    if (end.namesLine) unansweredLine_ = line;
    const auto searched =
        std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - searchStart_);
    for (std::string& message : end.messages({text, file_, searched.count(), line}))
        messages_.push_back(std::move(message));
}

void LoaderPlatform::ReportLines() {
    while (reportedLines_ < LinesSent()) {
        ++reportedLines_;
        sink_({{"event", "line"},
               {"lines_sent", reportedLines_},
               {"lines_total", lines_},
               {"seconds", Seconds()}});
    }
}

void LoaderPlatform::EndWith(Outcome outcome, std::string message) {
    outcome_ = outcome;
    messages_.push_back(std::move(message));
    RequestShutdown();
}

void LoaderPlatform::Tick(Clock::time_point now) {
    // One tick a pass at most: a pass after a long stop counts one second.
    if (now < nextTick_) return;
    CountdownTick();
    nextTick_ += std::chrono::seconds(1);
    if (nextTick_ <= now) nextTick_ = now + std::chrono::seconds(1);
    if (phase_ == DownloadPhase::Probing) {
        ++searchTicks_;
        SearchingEvent(now);
        return;
    }
    if (phase_ != DownloadPhase::Transferring || replyWait_ == ReplyWait::None) return;
    // From the second tick of its wait on, the reply to the line under way is
    // overdue.
    if (++replyTicks_ < 2) return;
    sink_({{"event", "overdue"},
           {"line", LinesSent() + 1},
           {"seconds_left", std::max(0, ReplyTimeoutTicks - replyTicks_)}});
}

void LoaderPlatform::MarkWritten(Clock::time_point now) {
    if (replyWait_ != ReplyWait::Handed) return;
    // The last byte leaves no sooner than the line takes.
    writtenAt_ = std::max(now, handedAt_ + WireTime(lineLength_));
    replyWait_ = ReplyWait::Written;
}

bool LoaderPlatform::AcceptReply(unsigned char reply) {
    const auto now = Clock::now();
    MarkWritten(now);
    replyWait_ = ReplyWait::None;
    AddReply(evidence_, reply, std::chrono::duration<double, std::milli>(now - writtenAt_).count());
    WarnIfSlow();
    if (!expectedReply_ || reply == *expectedReply_) return true;
    // Refused, the download ends here and the acknowledgement stays back.
    refusedLine_ = LinesSent() + 1;
    outcome_ = Outcome::LineRefused;
    messages_.push_back(LineRefusedText(refusedLine_, reply));
    return false;
}

void LoaderPlatform::PortWentAway() {
    if (!outcome_) EndWith(Outcome::PortWentAway, PortWentAwayText(port_.label));
}

void LoaderPlatform::WarnIfSlow(bool atTheEnd) {
    const std::size_t replies = evidence_.waitsMs.size();
    if (warnedSlow_ || (!atTheEnd && replies < nextSlowCheck_)) return;
    nextSlowCheck_ = replies + std::max<std::size_t>(1, replies / 8);
    if (!SlowReplies(evidence_)) return;
    warnedSlow_ = true;
    const double median = MedianMs(evidence_.waitsMs);
    const std::optional<int> timer = AdapterLatencyTimerMs(port_.device);
    const std::string text = SlowRepliesText(median, timer);
    Event event = {{"event", "warning"},
                   {"warning", "slow-replies"},
                   {"median_ms", std::round(median * 1000.0) / 1000.0},
                   {"text", text}};
    if (timer) event["latency_timer_ms"] = *timer;
    warnings_.push_back(text);
    sink_(event);
}

void LoaderPlatform::ProcessMessages() {
    MarkWritten(Clock::now());
    ReportLines();
    const auto now = Clock::now();
    Tick(now);
    // Once the loader has ended the download, it only waits for it to end.
    if (outcome_) return;
    if (!CancelSignalled()) return;
    if (!cancelPassedOn_) {
        cancelPassedOn_ = true;
        cancelSeen_ = now;
        if (OutputStalled()) messages_.push_back(DisplayText(loader_texts::OutputNotRead));
        RequestCancel();
    } else if (now - cancelSeen_ >= CancelGrace) {
        EndWith(Outcome::Cancelled, DisplayText(texts::TransferCancelled));
    }
}

void LoaderPlatform::Sleep(int milliseconds) {
    // The download pauses right after a line's acknowledgement: the line is
    // reported before the pause.
    ReportLines();
    PauseMilliseconds(milliseconds);
}

void LoaderPlatform::WaitForActivity(PortHandleType port) {
    if (CancelSignalled() && !cancelPassedOn_) return;
    auto until = nextTick_;
    if (repeatProbe_ && phase_ == DownloadPhase::Probing) until = std::min(until, nextProbe_);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    WaitForPortInput(port, static_cast<int>(std::clamp<long long>(left + 1, 1, LongestWaitMs)));
}

void LoaderPlatform::ErrorBox(std::string_view, std::string_view) {
    messages_.push_back(PortCannotBeOpenedText(port_.Described()));
    std::string reason = DisplayText(ReasonText(PortOpenFailureReason));
    if (PortOpenFailureReason == PortOpenFailure::Busy) {
        const std::string holder = DeviceHolder(PortDeviceTried);
        reason += holder.empty() ? "." : " (" + Escaped(holder) + ").";
    }
    messages_.push_back(reason);
    outcome_ = Outcome::PortCannotBeOpened;
    RequestShutdown();
}

Outcome LoaderPlatform::FinalOutcome() const {
    if (outcome_) return *outcome_;
    if (const auto outcome = EndOf(LastOutcome()).outcome) return *outcome;
    return cancelPassedOn_ ? Outcome::Cancelled : Outcome::ProbeUnanswered;
}

double LoaderPlatform::Seconds() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

int LoaderPlatform::Sent() const { return LinesSent(); }
