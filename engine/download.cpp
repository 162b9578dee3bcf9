#include "download.h"

#include <cstring>
#include <string_view>

#include "pause.h"
#include "platform.h"
#include "serial_link.h"
#include "text_file.h"
#include "texts.h"

std::int32_t Countdown = 0;
std::uint8_t CancelRequested = 0;
std::uint8_t TransferFailed = 0;
std::uint8_t ShutdownRequested = 0;
std::function<bool(TextFile&)> OpenFirmware;

namespace {

bool downloadRunning = false;
DownloadPhase phase = DownloadPhase::Idle;
DownloadOutcome lastOutcome = DownloadOutcome::None;
int linesSent = 0;
// Whether this download opened the port, and whether its platform has been
// told that the port went away since.
bool portOpened = false;
bool portLossTold = false;
// Whether the platform refused the reply to the line under way.
bool replyRefused = false;

// How a line's reply wait ended.
enum class Reply { Answered, Refused, Missing };

// A wait goes on while the countdown is above 0.
bool TimeLeft() { return Countdown > 0; }

// Whether a wait that has left its loop (neither cancelled nor closing) got
// what answered() looks for in time. At exactly 0 it has not, even when the
// poll of the pass whose tick got there took it. Ticks handled inside a
// nested event loop (a menu held open, a window being moved) carry the
// countdown past 0 while the board's answer waits in the driver's queue:
// such a wait looks at the port once more, and what it finds there counts.
bool AnsweredInTime(Platform& platform, bool (*answered)(), int (*poll)(Platform&)) {
    if (Countdown == 0) return false;
    if (Countdown > 0) return true;
    if (!answered()) poll(platform);
    return answered();
}

bool ReadyAnswerTaken() { return ReceiveBuffer[0] == ReadyAnswer; }
bool ReplyTaken() { return ReceiveBuffer[0] != 0; }

// The program is closing: whatever the download was doing, it shows nothing
// more. Tested after every call that lets the window's handlers run.
bool Closing() { return ShutdownRequested != 0; }

void SetPhase(Platform& platform, DownloadPhase next) {
    if (phase == next) return;
    phase = next;
    platform.PhaseChanged(next);
}

void SendString(const char* text) {
    std::strncpy(SendBuffer, text, SendBufferSize - 1);
    SendBuffer[SendBufferSize - 1] = '\0';
    SendText();
}

// A poll of a wait. The link closes a device that went away the moment it
// notices (in a poll, a send or the platform's wait on the port); the first
// poll after that tells the platform, once.
int Poll(Platform& platform) {
    const int received = PollPort();
    if (portOpened && !portLossTold && PortIsOpen == 0) {
        portLossTold = true;
        platform.PortWentAway();
    }
    return received;
}

// The end of a pass of a wait: when the poll found nothing, block until a
// byte, an event or the next tick.
void AwaitActivity(Platform& platform, int received) {
    if (received == 0) platform.WaitForActivity(PortHandle);
}

// One pass of the probe wait, after its tests: poll, let events run, send
// the probe again when the platform asks for it, and wait for activity.
void ProbePass(Platform& platform) {
    const int received = Poll(platform);
    platform.ProcessMessages();
    if (!ReadyAnswerTaken() && CancelRequested == 0 && !Closing() && platform.ProbeAgain()) {
        SendString(ProbeCommand);
    }
    AwaitActivity(platform, received);
}

// Probes for the board; true when it answered in time and nobody cancelled.
bool FindController(Platform& platform) {
    Countdown = platform.ProbeWaitTicks();
    while (!ReadyAnswerTaken() && TimeLeft() && CancelRequested == 0 && !Closing()) {
        ProbePass(platform);
    }
    // A cancel in the pass that brought the 'S' still counts as failure.
    if (CancelRequested != 0 || Closing()) return false;
    return AnsweredInTime(platform, ReadyAnswerTaken, Poll);
}

// A poll of the reply wait. The wait tests for the reply before every poll,
// so a reply found after one is this poll's: the platform sees it before
// anything else runs.
int PollForReply(Platform& platform) {
    const int received = Poll(platform);
    if (ReplyTaken()) replyRefused = !platform.AcceptReply(ReceiveBuffer[0]);
    return received;
}

// Waits for the board's reply to the line just sent: a chunk whose first
// byte is not zero, within the reply time-out, that the platform accepts.
// It does not look at CancelRequested: a cancel takes effect at the next
// line. Missing too when the program began closing.
Reply WaitForReply(Platform& platform) {
    Countdown = ReplyTimeoutTicks;
    ClearReceiveBuffer();
    replyRefused = false;
    while (!ReplyTaken() && TimeLeft() && !Closing()) {
        const int received = PollForReply(platform);
        platform.ProcessMessages();
        AwaitActivity(platform, received);
    }
    if (Closing()) return Reply::Missing;
    const bool answered = AnsweredInTime(platform, ReplyTaken, PollForReply);
    if (replyRefused) return Reply::Refused;
    return answered ? Reply::Answered : Reply::Missing;
}

// A line goes out whole or not at all. One that filled the buffer without a
// line feed behind it (50 or more characters) has lost its tail, and one
// holding a zero byte would be cut at it; either would load broken firmware.
// A last line of exactly 49 characters with nothing after it is whole.
bool LineIsWhole(const TextFile& file, const char* line, std::size_t length) {
    if (ReadCutLine(file)) return false;
    return std::memchr(line, '\0', length) == nullptr;
}

// The report about to be shown, set before its dialog opens.
void Report(Platform& platform, DownloadOutcome outcome) {
    lastOutcome = outcome;
    SetPhase(platform, DownloadPhase::Reporting);
}

// Sends the firmware file; returns false when the download ends here,
// showing nothing more: the program is closing, or a line was refused.
bool TransferFile(Platform& platform, TextFile& file) {
    for (;;) {
        char line[LineBufferSize];
        const std::size_t length = ReadLine(file, line);
        // A last line without a line feed still goes out; only a read that
        // delivered nothing at the end of the data ends the loop here.
        if (length == 0 && NothingLeft(file)) return true;
        if (CancelRequested != 0) return true;

        platform.SetStatusText(std::string_view(line, std::strlen(line)));
        if (!LineIsWhole(file, line, length)) {
            Report(platform, DownloadOutcome::InvalidLine);
            platform.MessageDlg(texts::InvalidLine, mtError);
            TransferFailed = 1;
            return true;
        }
        platform.LineHandedToLink(std::string_view(line, std::strlen(line)));
        SendString(line);
        const Reply reply = WaitForReply(platform);
        if (Closing()) return false;
        if (reply == Reply::Refused) {
            // No acknowledgement: the board is left waiting for it.
            Report(platform, DownloadOutcome::LineRefused);
            TransferFailed = 1;
            return false;
        }
        if (reply == Reply::Missing) {
            Report(platform, DownloadOutcome::LineUnanswered);
            platform.MessageDlg(texts::TransmissionError, mtError);
            TransferFailed = 1;
            return true;
        }
        SendString(LineAcknowledge);
        ++linesSent;
        platform.Sleep(PauseAfterAcknowledgeMs);
        platform.ProcessMessages();
        // A close handled here, after the last line's acknowledgement, ends
        // the download as silently as one handled in a wait.
        if (Closing()) return false;
        if (NothingLeft(file)) return true;
    }
}

void RunDownload(Platform& platform) {
    CancelRequested = 0;
    TransferFailed = 0;
    linesSent = 0;
    lastOutcome = DownloadOutcome::None;
    portOpened = false;
    portLossTold = false;
    replyRefused = false;
    SetPhase(platform, DownloadPhase::Opening);
    // When the port cannot be opened, OpenPort has said so; the download goes
    // on, and the probe wait ends by time-out or by cancel.
    OpenPort(platform);
    portOpened = PortIsOpen != 0;
    PurgePort();
    ClearReceiveBuffer();
    SetPhase(platform, DownloadPhase::Probing);
    platform.SetStatusText(texts::SearchingController);
    SendString(ProbeCommand);

    if (!FindController(platform)) {
        if (Closing()) return;
        if (CancelRequested == 0) {
            Report(platform, DownloadOutcome::ProbeUnanswered);
            platform.MessageDlg(texts::NoAnswer, mtError);
        } else {
            Report(platform, DownloadOutcome::CancelledWhileProbing);
        }
        if (Closing()) return;
        platform.SetStatusText("");
        return;
    }
    SetPhase(platform, DownloadPhase::Transferring);
    // Whatever came with or after the 'S' is no reply to the first line.
    PurgePort();
    ClearReceiveBuffer();

    TextFile file;
    const bool opened = OpenFirmware ? OpenFirmware(file) : OpenTextFile(file, FirmwareFileName);
    if (!opened) {
        Report(platform, DownloadOutcome::FileCannotBeOpened);
        platform.MessageDlg(texts::FileCannotBeOpened, mtInformation);
    } else {
        const bool carryOn = TransferFile(platform, file);
        CloseTextFile(file);
        // A dialog of the transfer may have been up when the close came.
        if (!carryOn || Closing()) return;
        if (TransferFailed == 0) {
            Report(platform, DownloadOutcome::Succeeded);
            platform.SetStatusText(texts::DownloadFinished);
            platform.MessageDlg(texts::TransferSucceeded, mtInformation);
        }
    }
    if (Closing()) return;
    if (CancelRequested != 0) {
        Report(platform, lastOutcome == DownloadOutcome::LineUnanswered
                             ? DownloadOutcome::CancelledThenUnanswered
                             : DownloadOutcome::CancelledWhileTransferring);
        platform.SetStatusText(texts::DownloadCancelled);
        platform.MessageDlg(texts::TransferCancelled, mtInformation);
    }
    // The port stays open; the next download's OpenPort closes and reopens it.
}

}  // namespace

void CountdownTick() { --Countdown; }

void RequestCancel() {
    CancelRequested = 1;
    TransferFailed = 1;
}

void RequestShutdown() { ShutdownRequested = 1; }

bool DownloadRunning() { return downloadRunning; }

DownloadPhase CurrentPhase() { return phase; }

DownloadOutcome LastOutcome() { return lastOutcome; }

int LinesSent() { return linesSent; }

void ResetDownload() {
    Countdown = 0;
    CancelRequested = 0;
    TransferFailed = 0;
    ShutdownRequested = 0;
    OpenFirmware = nullptr;
    phase = DownloadPhase::Idle;
    lastOutcome = DownloadOutcome::None;
    linesSent = 0;
    portOpened = false;
    portLossTold = false;
    replyRefused = false;
    downloadRunning = false;
}

void Button1Click(Platform& platform) {
    // The start button stays enabled during a download, and a click on it is
    // handled inside the download's own waits; a second download nested in
    // the first would share the port and every flag with it.
    if (downloadRunning) return;
    downloadRunning = true;
    {
        const FinePauses finePauses;
        RunDownload(platform);
    }
    if (ShutdownRequested != 0) {
        ClosePort();
        lastOutcome = DownloadOutcome::Closed;
    }
    SetPhase(platform, DownloadPhase::Idle);
    downloadRunning = false;
}
