// The main window Form1 and the program's start. The window runs a download
// from "Download starten" inside its click handler and supplies the
// download's platform; its one-second Timer1 lowers the download's Countdown
// from creation to exit; "Abbrechen" or Esc raises the cancel flags, also
// while a download runs; the menu opens the other three windows. Closing the
// window during a download asks the download to end at its next pass and
// closes the window once it has.
#pragma once

#include <windows.h>

#include <optional>

#include "deferred_close.h"
#include "form_set.h"
#include "form_window.h"
#include "win32_platform.h"

class TForm1 final : public FormWindow {
public:
    // Builds the designed window, hidden, then loads the port setting, so
    // PortNumber is 1 or 2 before anything is shown.
    TForm1();
    ~TForm1() override;

    HWND Button1;
    HWND Edit1;
    HWND BitBtn1;
    HMENU MainMenu1;
    static constexpr UINT_PTR Timer1 = 1;

    void Button1Click();
    void BitBtn1Click();
    void Timer1Timer();
    void Schnittstelle1Click();
    void Hilfe1Click();
    void Info1Click();
    void Beenden1Click();

    // Shows the main window with the focus on the first control of its tab
    // order ("Download starten").
    void ShowMain();

protected:
    void Clicked(std::string_view name) override;
    void CloseRequested() override;
    bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    void Close();

    Win32Platform platform_;
    DeferredClose closing_;
};

extern TForm1* Form1;

// CreateForms and DestroyForms make and end the four windows (form_set.h).

// The entry point's work: creates the windows, shows the main window and
// runs the message loop until it closes. An exception of any kind that
// escapes is shown in a box titled "ZANDRIVOLT" with the error icon, and the
// result is then 1.
int RunApplication();
