// The Platform the main window hands to the download: the status field, the
// modal message dialogs and the port's error box, the event pump, the pause
// and the wait for serial input, an event or the next tick.
//
// Changing and drawing the status field costs a text layout and a round trip
// to the X server, and a line's text is handed over just before the line goes
// out: shown at once, it would cost time between sending the line and reading
// the board's reply. So a new text is put into the field and drawn in the
// pause after the line's acknowledgement, before any dialog or the next text,
// or after a short delay when the reply or the next pause is slow in coming,
// whichever is first.
#pragma once

#include <QTimer>
#include <string>
#include <string_view>

#include "platform.h"

class QLineEdit;

class QtPlatform final : public Platform {
public:
    explicit QtPlatform(QLineEdit& statusField);

    void SetStatusText(std::string_view text) override;
    void MessageDlg(std::string_view text, TMsgDlgType kind) override;
    void ProcessMessages() override;
    void Sleep(int milliseconds) override;
    void WaitForActivity(PortHandleType port) override;
    void ErrorBox(std::string_view text, std::string_view caption) override;

    // Puts a status text that was handed over but not yet shown into the
    // field, and draws it; the window calls it when a download has ended.
    void ShowStatus();

private:
    QLineEdit& statusField_;
    std::string pendingStatus_;
    QTimer showLate_;
    bool statusPending_ = false;
};
