// The download reaches whoever runs it only through this interface: the main
// window, a console front end and the tests each supply one. All texts are
// the tool's own single-byte code page 1252 bytes; a front end converts them
// once, where it shows them.
#pragma once

#include <string_view>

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

protected:
    ~Platform() = default;
};
