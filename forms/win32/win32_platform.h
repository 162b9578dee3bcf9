// The Platform the main window hands to the download: the status field, the
// modal message dialogs and the port's error box (the system's message boxes,
// owned by the main window, modal for the whole application and centred on
// the screen), the processing
// of pending messages with the forms' keyboard, the pause, and the wait.
//
// The status field is drawn when DeferredStatus says; a text that is late is
// drawn by the wait, which never blocks past that moment.
//
// The wait blocks in MsgWaitForMultipleObjectsEx, so a message or Timer1's
// tick ends it at once. The port is not overlapped and gives the wait no
// object to block on, so between two blocks the wait looks at the driver's
// queue: without a break for the first SpinMs after the pause, when a board
// that answers at once has its reply on the way, then every millisecond, and
// less and less often the longer the board stays silent (up to
// LongestLookGapMs: a board that answers after seconds of silence, as one
// switched on during the probe, is seen up to a quarter of a second late),
// which keeps an unanswered probe wait from costing the processor anything
// worth naming. The spin holds a core for those few
// milliseconds of each line; a board on a real 9600 baud line, whose reply
// comes tens of milliseconds after the line, is looked at every millisecond
// for the rest.
//
// A look at the thread's message queue costs about 90 us under Wine. One that
// found it empty stands for half a millisecond: the processing of pending
// messages and the spinning wait look again only after that, and the pause
// makes its look just before its end, so that the processing that follows
// the pause need not look between the pause and the next line.
#pragma once

#include <windows.h>

#include <chrono>
#include <optional>
#include <string_view>

#include "deferred_status.h"
#include "platform.h"

inline constexpr int LongestLookGapMs = 250;
inline constexpr int SpinMs = 5;
// How long a look at the thread's message queue that found it empty stands
// for one: Esc and the tick are handled that much later at most, which
// nobody sees.
inline constexpr std::chrono::microseconds MessageLookValidity{500};

class Win32Platform final : public Platform {
public:
    // statusField is the main window's Edit1.
    explicit Win32Platform(HWND statusField);

    void SetStatusText(std::string_view text) override;
    void MessageDlg(std::string_view text, TMsgDlgType kind) override;
    void ProcessMessages() override;
    void Sleep(int milliseconds) override;
    void WaitForActivity(PortHandleType port) override;
    void ErrorBox(std::string_view text, std::string_view caption) override;

    // Draws the text last set, if it has not been drawn yet.
    void ShowStatus();

    // How long the wait sleeps before its next look at the port, after the
    // board has been silent for that long: 0 while it spins.
    static int LookGapMs(std::chrono::steady_clock::duration silent);

private:
    // The time the wait may block before the text waiting to be drawn is
    // late; INFINITE when none waits.
    DWORD UntilStatusLate() const;
    // One look at the thread's message queue: true when a message waits.
    bool MessagesWaiting();
    // Whether a look found the queue empty less than the look's validity ago.
    bool LookedEmptyLately() const;

    HWND statusField_;
    DeferredStatus status_;
    // The last sign that the board is talking: a byte seen by the wait, or
    // the pause after a line it answered.
    std::chrono::steady_clock::time_point lastActivity_{};
    // When the last look at the messages that found none began; nothing
    // when the last look found one. And what that look took.
    std::optional<std::chrono::steady_clock::time_point> emptyAt_;
    std::chrono::steady_clock::duration lookCost_{};
};

// A message box of the system with one OK button, modal for the whole
// application and centred on the screen, with the error or information icon;
// owned by the main window while there is one.
void ShowModalBox(std::string_view caption, std::string_view text, UINT icon);
