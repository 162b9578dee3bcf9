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
DownloadPhase CurrentPhase = DownloadPhase::Idle;
DownloadOutcome LastOutcome = DownloadOutcome::None;
int LinesSent = 0;

namespace {

bool downloadRunning = false;

// A wait goes on while the countdown is above 0.
bool TimeLeft() { return Countdown > 0; }

// Whether a wait that has left its loop (neither cancelled nor closing) got
// what answered() looks for in time. At exactly 0 it has not, even when the
// poll of the pass whose tick got there took it. Ticks handled inside a
// nested event loop (a menu held open, a window being moved) carry the
// countdown past 0 while the board's answer waits in the driver's queue:
// such a wait looks at the port once more, and what it finds there counts.
bool AnsweredInTime(bool (*answered)()) {
    if (Countdown == 0) return false;
    if (Countdown > 0) return true;
    if (!answered()) PollPort();
    return answered();
}

bool ReadyAnswerTaken() { return ReceiveBuffer[0] == ReadyAnswer; }
bool ReplyTaken() { return ReceiveBuffer[0] != 0; }

// One pass of a wait, after its tests: poll, let events run, and when the
// poll found nothing, block until a byte, an event or the next tick.
void WaitPass(Platform& platform) {
    const int received = PollPort();
    platform.ProcessMessages();
    if (received == 0) platform.WaitForActivity(PortHandle);
}

// Probes for the board; true when it answered in time and nobody cancelled.
bool FindController(Platform& platform) {
    Countdown = ProbeTimeoutTicks;
    while (!ReadyAnswerTaken() && TimeLeft() && CancelRequested == 0 && ShutdownRequested == 0) {
        WaitPass(platform);
    }
    // A cancel in the pass that brought the 'S' still counts as failure.
    if (CancelRequested != 0 || ShutdownRequested != 0) return false;
    return AnsweredInTime(ReadyAnswerTaken);
}

// A line goes out whole or not at all. One that filled the buffer without a
// line feed behind it (50 or more characters) has lost its tail, and one
// holding a zero byte would be cut at it; either would load broken firmware.
// A last line of exactly 49 characters with nothing after it is whole.
bool LineIsWhole(const TextFile& file, const char* line, std::size_t length) {
    if (ReadCutLine(file)) return false;
    return std::memchr(line, '\0', length) == nullptr;
}

void SendString(const char* text) {
    std::strncpy(SendBuffer, text, SendBufferSize - 1);
    SendBuffer[SendBufferSize - 1] = '\0';
    SendText();
}

// The program is closing: whatever the download was doing, it shows nothing
// more. Tested after every call that lets the window's handlers run.
bool Closing() { return ShutdownRequested != 0; }

// The report about to be shown, set before its dialog opens.
void Report(DownloadOutcome outcome) {
    CurrentPhase = DownloadPhase::Reporting;
    LastOutcome = outcome;
}

// Sends the firmware file; returns false when the program is closing.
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
            Report(DownloadOutcome::InvalidLine);
            platform.MessageDlg(texts::InvalidLine, mtError);
            TransferFailed = 1;
            return true;
        }
        SendString(line);
        if (WaitForReply(platform) == 0) {
            if (Closing()) return false;
            Report(DownloadOutcome::LineUnanswered);
            platform.MessageDlg(texts::TransmissionError, mtError);
            TransferFailed = 1;
            return true;
        }
        SendString(LineAcknowledge);
        ++LinesSent;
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
    LinesSent = 0;
    LastOutcome = DownloadOutcome::None;
    CurrentPhase = DownloadPhase::Opening;
    // When the port cannot be opened, OpenPort has said so; the download goes
    // on, and the probe wait ends by time-out or by cancel.
    OpenPort(platform);
    PurgePort();
    ClearReceiveBuffer();
    CurrentPhase = DownloadPhase::Probing;
    platform.SetStatusText(texts::SearchingController);
    SendString(ProbeCommand);

    if (!FindController(platform)) {
        if (Closing()) return;
        if (CancelRequested == 0) {
            Report(DownloadOutcome::ProbeUnanswered);
            platform.MessageDlg(texts::NoAnswer, mtError);
        } else {
            Report(DownloadOutcome::CancelledWhileProbing);
        }
        if (Closing()) return;
        platform.SetStatusText("");
        return;
    }
    CurrentPhase = DownloadPhase::Transferring;
    // Whatever came with or after the 'S' is no reply to the first line.
    PurgePort();
    ClearReceiveBuffer();

    TextFile file;
    const bool opened = OpenFirmware ? OpenFirmware(file) : OpenTextFile(file, FirmwareFileName);
    if (!opened) {
        Report(DownloadOutcome::FileCannotBeOpened);
        platform.MessageDlg(texts::FileCannotBeOpened, mtInformation);
    } else {
        const bool carryOn = TransferFile(platform, file);
        CloseTextFile(file);
        // A dialog of the transfer may have been up when the close came.
        if (!carryOn || Closing()) return;
        if (TransferFailed == 0) {
            Report(DownloadOutcome::Succeeded);
            platform.SetStatusText(texts::DownloadFinished);
            platform.MessageDlg(texts::TransferSucceeded, mtInformation);
        }
    }
    if (Closing()) return;
    if (CancelRequested != 0) {
        Report(LastOutcome == DownloadOutcome::LineUnanswered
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

void ResetDownload() {
    Countdown = 0;
    CancelRequested = 0;
    TransferFailed = 0;
    ShutdownRequested = 0;
    OpenFirmware = nullptr;
    CurrentPhase = DownloadPhase::Idle;
    LastOutcome = DownloadOutcome::None;
    LinesSent = 0;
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
    CurrentPhase = DownloadPhase::Idle;
    if (ShutdownRequested != 0) {
        ClosePort();
        LastOutcome = DownloadOutcome::Closed;
    }
    downloadRunning = false;
}

int WaitForReply(Platform& platform) {
    Countdown = ReplyTimeoutTicks;
    ClearReceiveBuffer();
    while (!ReplyTaken() && TimeLeft() && ShutdownRequested == 0) {
        WaitPass(platform);
    }
    if (ShutdownRequested != 0) return 0;
    return AnsweredInTime(ReplyTaken) ? 1 : 0;
}
