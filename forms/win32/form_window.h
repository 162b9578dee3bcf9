// FormWindow, what the four Win32 windows share: a top-level window built
// from its table in form_layout.h, owned by the application window
// (application.h). A FormWindow has a window class of its own named after the
// form's class, places its controls at their designed client positions (they
// stay there when the window is resized), all of it scaled to the density of
// the screen it is on (again when that changes, WM_DPICHANGED) and grown where
// a text needs more room, in the design's colours or, with high contrast on,
// the system's (again when they change), keeps the focus in its tab order
// and hands clicks on its controls and menu items to the form by name. The
// keyboard of every form (Tab, Enter for the default button, Esc for the
// cancel button) is handled by the application's PreTranslateFormMessage.
#pragma once

#include <windows.h>

#include <string_view>
#include <vector>

#include "form_layout.h"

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
    // Takes the colours again (the design's, or the system's in high
    // contrast) and redraws everything.
    void FollowSystemColours();
    int IdOf(const layout::Control& control) const;
    std::string_view NameOfId(int id) const;

    const layout::Window& design_;
    HWND handle_ = nullptr;
    HBRUSH background_ = nullptr;
    bool ownBrush_ = false;
    std::vector<HWND> controls_;  // in the order of the table
    HWND lastFocus_ = nullptr;
};
