// The Platform the main window hands to the download: the status field, the
// modal message dialogs and the port's error box, the event pump, the pause
// and the wait for serial input, an event or the next tick.
// The status field is drawn when DeferredStatus says; Qt's timer stands for
// its LateShowMs.
#pragma once

#include <QTimer>
#include <string_view>

#include "deferred_status.h"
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
    DeferredStatus status_;
    QTimer showLate_;
};
