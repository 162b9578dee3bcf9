// What the four Win32 windows share: the conversion of the tool's code page
// 1252 texts for the wide API (the one place that does it), the designed
// font, and FormWindow, a top-level window built from its table in
// form_layout.h. A FormWindow has a window class of its own named after the
// form's class, places its controls at their designed client positions (they
// stay there when the window is resized), all of it scaled to the density of
// the screen it is on (again when that changes, WM_DPICHANGED), keeps the focus in its tab order
// and hands clicks on its controls and menu items to the form by name. The
// keyboard of every form (Tab, Enter for the default button, Esc for the
// cancel button) is handled by PreTranslateFormMessage, which both the
// message loop and the download's processing of pending messages call.
#pragma once

#include <windows.h>

#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "form_layout.h"

// The code page 1252 bytes as a wide string, character for character.
std::wstring WideText(std::string_view cp1252);

// "MS Sans Serif" at height -11 scaled to dpi, shared by every window and
// control of that density.
HFONT DesignedFont(int dpi);

// The density a window is shown at: its screen's, or the system's on a
// Windows too old to tell them apart.
int WindowDpi(HWND window);

// The hidden owner of every form, titled with the application's name, so
// that the task bar shows "ZANDRIVOLT" whatever the main window's caption.
HWND ApplicationWindow();

// The main window (the first form built) while it exists, else nullptr.
HWND MainFormWindow();

class FormWindow {
public:
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;
    virtual ~FormWindow();

    HWND Handle() const { return handle_; }
    const layout::Window& Design() const { return design_; }
    // The window of the control of that name in this form.
    HWND Control(std::string_view name) const;
    HWND operator[](std::string_view name) const { return Control(name); }

    // Shows the window without making it modal, or brings it forward when it
    // is already open.
    void Show();
    // Hides the window (the forms' Close() but for the main window's).
    void Hide();

protected:
    // Builds the designed window, hidden, and its controls.
    FormWindow(const char* className, const layout::Window& design);

    // A click on the control or menu item of that name, or Enter on the
    // default button, Esc on the cancel button.
    virtual void Clicked(std::string_view name) = 0;
    // The close box or Alt+F4; hides the window unless overridden.
    virtual void CloseRequested() { Hide(); }
    // The control that gets the focus each time the window opens; nullptr
    // for the first in tab order.
    virtual HWND FocusOnOpening() const { return nullptr; }
    // Messages the form handles itself; return true when handled.
    virtual bool Message(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    void CreateMenu();
    void ShowEnterTarget();
    // Places the window at outer and its controls, font and glyphs as
    // designed, scaled to dpi.
    void ApplyDpi(int dpi, const RECT& outer);
    int IdOf(const layout::Control& control) const;
    std::string_view NameOfId(int id) const;

    const layout::Window& design_;
    HWND handle_ = nullptr;
    HBRUSH background_ = nullptr;
    bool ownBrush_ = false;
    std::vector<HWND> controls_;  // in the order of the table
    HWND lastFocus_ = nullptr;
};

// Handles the keyboard of the forms for a message taken off the queue: true
// when the message was one (Tab, Enter, Esc, arrows) and is done with; false
// when it still has to be translated and dispatched.
bool PreTranslateFormMessage(MSG& message);

// Takes every message that waits, handles it as the message loop does and
// returns without waiting. A WM_QUIT found is put back for the loop.
void ProcessPendingMessages();

// Runs the message loop until WM_QUIT and returns its exit code. An exception
// that escaped a form's handler is thrown again from here, out of the loop.
int RunMessageLoop();

// Runs body; an exception of any kind that escapes it is shown in a box
// titled with the application's name, with the error icon, and the result
// is then 1.
int ShowingExceptions(int (*body)());
