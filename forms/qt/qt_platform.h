// The Platform the main window hands to the download: the status field, the
// modal message dialogs and the port's error box, the event pump, the pause
// and the wait for serial input, an event or the next tick.
//
// Drawing the status field costs a round trip to the X server, and a line's
// text is set just before the line goes out: drawn at once, it would be drawn
// while the board's reply waits to be read. So a new text is drawn in the
// pause after the line's acknowledgement, before any dialog or the next text,
// or after a short delay when the reply or the next pause is slow in coming,
// whichever is first. The field's text itself changes at once.
#pragma once

#include <QTimer>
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

private:
    // Draws a status text that was set but not yet drawn.
    void DrawStatus();

    QLineEdit& statusField_;
    QTimer drawLate_;
    bool drawPending_ = false;
};
