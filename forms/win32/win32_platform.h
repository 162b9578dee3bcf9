// The Platform the main window hands to the download: the status field, the
// modal message dialogs and the port's error box (the system's message boxes,
// modal for the whole application and centred on the screen), the processing
// of pending messages with the forms' keyboard, the pause, and the wait.
//
// The wait blocks in MsgWaitForMultipleObjectsEx, so a message or Timer1's
// tick ends it at once. The port is not overlapped and gives the wait no
// object to block on, so between two blocks the wait looks at the driver's
// queue: every millisecond while a reply is due, less and less often the
// longer the board stays silent (up to LongestLookGapMs), which keeps an
// unanswered probe wait from costing the processor anything worth naming.
#pragma once

#include <windows.h>

#include <chrono>
#include <string_view>

#include "platform.h"

inline constexpr int LongestLookGapMs = 100;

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

    // How long the wait sleeps before its next look at the port, after the
    // board has been silent for that long.
    static int LookGapMs(std::chrono::steady_clock::duration silent);

private:
    HWND statusField_;
    // The last sign that the board is talking: a byte seen by the wait, or
    // the pause after a line it answered.
    std::chrono::steady_clock::time_point lastActivity_{};
};

// A message box of the system with one OK button, modal for the whole
// application and centred on the screen, with the error or information icon.
void ShowModalBox(std::string_view caption, std::string_view text, UINT icon);
