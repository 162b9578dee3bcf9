// The download: finds the board on COM<PortNumber> with the probe "?", then
// sends "Velmora8.hex" line by line, each line answered by the board and
// acknowledged with "!", and reports the outcome. It runs from start to end
// inside the start button's click handler; its waits pump the caller's events
// on every pass, so the one-second tick lowering Countdown and the cancel
// button run inside them. Everything it shows goes through the Platform, and
// so does all a front end learns of it while it runs (its phase, each line
// handed to the link, each reply, a port gone); what it did is read back
// through CurrentPhase(), LastOutcome() and LinesSent(). The policy of a
// front end that searches longer or probes more than once is the Platform's
// to give (platform.h); the download itself sends every probe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class Platform;
struct TextFile;

inline constexpr char ProbeCommand[] = "?";
inline constexpr unsigned char ReadyAnswer = 'S';
inline constexpr char LineAcknowledge[] = "!";
inline constexpr std::int32_t ProbeTimeoutTicks = 180;  // three minutes
inline constexpr std::int32_t ReplyTimeoutTicks = 60;   // one minute
inline constexpr int PauseAfterAcknowledgeMs = 5;
inline constexpr char FirmwareFileName[] = "Velmora8.hex";

// Empty, or what opens the firmware for sending in place of opening the file
// by name; false when there is none to send. The command-line loader reads its
// file once, before the port is touched, and hands the download those bytes,
// so what a board receives is what was checked whatever happens to the file.
extern std::function<bool(TextFile&)> OpenFirmware;

// Timer ticks of one second left in the current wait; lowered by one on every
// tick of the caller's timer, whether or not a download runs. A wait has run
// out when it reads 0; one carried below 0 (ticks handled in a nested event
// loop) looks at the port once more before it ends.
extern std::int32_t Countdown;
// Set by the cancel button; cleared and tested by the download.
extern std::uint8_t CancelRequested;
// Set by the cancel button and by a line that got no reply; when set, the
// success report is skipped.
extern std::uint8_t TransferFailed;
// Set when the program is closing: a running download ends at its next pass,
// closes the port and shows nothing more.
extern std::uint8_t ShutdownRequested;

// Where the download stands, for a front end that acts on it.
enum class DownloadPhase {
    Idle,          // no download runs
    Opening,       // the port is being opened
    Probing,       // the probe is out, the board not yet found
    Transferring,  // the board answered; the file is being sent
    Reporting,     // the end is being reported
};
// The phase the download is in; Idle while none runs.
DownloadPhase CurrentPhase();

// How a download ended, one value per way its report can look. Set before
// the dialog that reports it opens, so that a platform's MessageDlg can read
// what it reports; a cancel text after a line without reply turns
// LineUnanswered into CancelledThenUnanswered. A download during which the
// program began closing ends as Closed, whatever it had shown by then. The
// windows' platforms refuse no reply, so LineRefused is never theirs.
enum class DownloadOutcome {
    None,                        // no download has ended yet, or one runs
    ProbeUnanswered,             // "Baugruppe antwortet nicht!"
    CancelledWhileProbing,       // no dialog
    FileCannotBeOpened,          // the file could not be opened
    InvalidLine,                 // a line cut at 49 characters or holding a zero byte
    LineUnanswered,              // "Übertragungsfehler"
    LineRefused,                 // the platform refused the reply; no dialog
    CancelledWhileTransferring,  // the cancel text
    CancelledThenUnanswered,     // "Übertragungsfehler", then the cancel text
    Succeeded,                   // every line sent and answered
    Closed,                      // the program began closing while it ran
};
// How the last download ended: None before the first, and in a download
// until its end is being reported.
DownloadOutcome LastOutcome();

// The lines of the current or last download that were answered and
// acknowledged; the line under way when it ended is number LinesSent() + 1.
int LinesSent();

// Lowers Countdown by one, with no floor; the caller's one-second timer calls it.
void CountdownTick();

// What the cancel button does: CancelRequested := 1, TransferFailed := 1.
void RequestCancel();

// What closing the program does: ShutdownRequested := 1, so that a running
// download ends at its next pass without showing anything more.
void RequestShutdown();

// Runs one download. A call made while a download runs (a second click
// handled inside a wait) returns at once.
void Button1Click(Platform& platform);

// True while Button1Click runs.
bool DownloadRunning();

// Puts this module's state back to how a fresh process has it: the flags,
// the countdown, the phase, the last outcome, the lines sent and
// OpenFirmware. Not to be called while a download runs.
void ResetDownload();
