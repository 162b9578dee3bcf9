// The download reaches whoever runs it only through this interface: the main
// window, a console front end and the tests each supply one. All texts are
// the tool's own single-byte code page 1252 bytes; a front end converts them
// once, where it shows them.
//
// The first operations are what every front end supplies. The ones after them
// are how a front end takes part in a download beyond what the windows show;
// each has a default that does exactly what the windows need, so a front end
// overrides only what it uses. The download calls all of them from its own
// thread, inside Button1Click.
#pragma once

#include <cstdint>
#include <string_view>

#include "download.h"
#include "port_handle.h"

// The two kinds of message dialog the download shows.
enum TMsgDlgType { mtError, mtInformation };

class Platform {
public:
    // Replaces the text of the status field (the main window's Edit1).
    virtual void SetStatusText(std::string_view text) = 0;

    // Shows a modal dialog with the one button OK and returns once the
    // operator has closed it.
    virtual void MessageDlg(std::string_view text, TMsgDlgType kind) = 0;

    // Runs the handlers of every pending event (the one-second tick that
    // lowers Countdown, the cancel button, the menus) and returns without
    // waiting for new ones.
    virtual void ProcessMessages() = 0;

    // Suspends the thread for that many milliseconds.
    virtual void Sleep(int milliseconds) = 0;

    // Called by the download's waits after a pass that found no byte: blocks
    // until a byte is queued on port, an event is pending or the next tick is
    // due, whichever comes first, and returns at once when a byte arrives.
    // port is the open serial port, or InvalidPortHandle when none is open
    // (then only an event or the tick ends the wait). It may handle the
    // events it woke for. It must not return without waiting when none of
    // the three has happened, or the wait spins.
    virtual void WaitForActivity(PortHandleType port) = 0;

    // The error box of the serial link: an error icon, the caption and one
    // OK button, modal.
    virtual void ErrorBox(std::string_view text, std::string_view caption) = 0;

    // Told each time the download's phase changes, once CurrentPhase() holds
    // the new one: Opening as the download starts; Probing once the port was
    // opened and purged, before the status text and the first probe;
    // Transferring once the board has answered, before the firmware is
    // opened; Reporting once LastOutcome() holds the end about to be reported;
    // Idle as Button1Click returns, once LastOutcome() holds how the download
    // ended. The default does nothing.
    virtual void PhaseChanged(DownloadPhase) {}

    // The length of the probe wait in ticks, asked once as it begins, right
    // after the first probe went out. Meant to be above 0: at 0 the board has
    // no time to answer. The default is ProbeTimeoutTicks.
    virtual std::int32_t ProbeWaitTicks() { return ProbeTimeoutTicks; }

    // Asked on each pass of the probe wait, once the events of the pass have
    // run, while the board has not answered and nobody cancelled or began
    // closing: true sends the probe again at once. The default is false, so
    // that a download sends one probe.
    virtual bool ProbeAgain() { return false; }

    // Told with each line of the firmware right before it is written to the
    // port, after the status field shows it; the wait for its reply begins
    // when the write returns. A line that cannot go out whole is not told.
    // The default does nothing.
    virtual void LineHandedToLink(std::string_view) {}

    // Called with the first byte of a line's reply as soon as the poll that
    // took it returns, before the events of that pass run, and so before the
    // acknowledgement. A reply that comes in the pass whose tick ends its
    // wait is shown here too; accepted, the line then counts as unanswered.
    // false refuses the line: no acknowledgement goes out and the download
    // ends there, showing nothing more (LineRefused); this platform says why.
    // The default is true, so that any reply will do.
    virtual bool AcceptReply(unsigned char) { return true; }

    // Told once in a download, at the first poll after the serial link closed
    // the port this download had opened (a device that went away). The
    // download itself goes on: its waits end by time-out, cancel or close.
    // The default does nothing.
    virtual void PortWentAway() {}

protected:
    ~Platform() = default;
};
