// The Platform the main window hands to the download: the status field, the
// modal message dialogs and the port's error box, the event pump, the pause
// and the wait for serial input, an event or the next tick.
#pragma once

#include <string_view>

#include "platform.h"

class QLineEdit;

class QtPlatform final : public Platform {
public:
    explicit QtPlatform(QLineEdit& statusField) : statusField_(statusField) {}

    void SetStatusText(std::string_view text) override;
    void MessageDlg(std::string_view text, TMsgDlgType kind) override;
    void ProcessMessages() override;
    void Sleep(int milliseconds) override;
    void WaitForActivity(PortHandleType port) override;
    void ErrorBox(std::string_view text, std::string_view caption) override;

private:
    QLineEdit& statusField_;
};
