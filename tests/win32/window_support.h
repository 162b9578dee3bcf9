// What the Win32 window tests share: the driver both toolkits' tests drive
// the windows with (forms_driver.h: the four windows made as the program
// makes them on a clean engine, the fast tick, the status field's history),
// implemented for Win32; a pump that runs the program's own message handling
// until a condition holds, keys and clicks posted as the system would post
// them, and a watcher that answers every message box the way an operator
// would and records what it showed.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "forms_driver.h"

std::wstring TextOf(HWND window);

// Runs the messages of this thread, as the program's loop does, until done()
// holds or timeoutMs have passed; returns done(). A WM_QUIT taken on the way
// is kept in QuitCode (and ends the pumping when stopAtQuit).
extern int QuitCode;  // -1 while none came
bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 10000, bool stopAtQuit = true);
// Runs the messages that are waiting, without waiting for more.
void PumpPending();

// A key pressed and released on the window that has the focus (or on window).
void PressKey(UINT key, HWND window = nullptr);
// A left click in the middle of a control.
void Click(HWND control);
// A key typed on the keyboard, alone or with Alt held, as input of the
// system's (it reaches the active window and its menus).
void TypeKey(UINT key);
void TypeWithAlt(UINT key);

// Watches, every 10 ms and from inside the modal loop of an open menu, for
// a menu that is open (a window of the system's menu class); onLook runs on
// each look, with that menu or nullptr.
class MenuWatcher {
public:
    MenuWatcher();
    ~MenuWatcher();
    MenuWatcher(const MenuWatcher&) = delete;
    MenuWatcher& operator=(const MenuWatcher&) = delete;

    std::function<void(HMENU open)> onLook;

private:
    static void CALLBACK Look(HWND, UINT, UINT_PTR, DWORD);
    UINT_PTR timer_;
};
// Chooses the menu item of the main window with that caption, as the menu
// does.
void ChooseMenu(HWND window, std::string_view caption);

// One message box as the operator saw it.
struct SeenDialog {
    std::wstring title;
    std::wstring text;
    std::string icon;  // "error", "information" or "none"
    std::vector<std::wstring> buttons;
    bool centred;
    bool mainWindowDisabled;
    bool everyFormDisabled;  // the other three windows too
    HWND owner;
};

// Answers each message box of this thread as soon as it is up, by a key on
// its focused button (Enter by default), and keeps what it showed.
class DialogAnswerer {
public:
    explicit DialogAnswerer(UINT answer = VK_RETURN);
    ~DialogAnswerer();
    DialogAnswerer(const DialogAnswerer&) = delete;
    DialogAnswerer& operator=(const DialogAnswerer&) = delete;

    std::vector<SeenDialog> seen;
    // "Fehler: Übertragungsfehler" for each box, in order.
    std::vector<std::wstring> Summary() const;
    // Called with each box before it is answered.
    std::function<void(HWND box)> onBox;

private:
    static void CALLBACK Look(HWND, UINT, UINT_PTR, DWORD);
    UINT answer_;
    UINT_PTR timer_;
    std::vector<HWND> answered_;
};

// A window's rectangle in its parent's client area (a top-level one's on the
// screen).
RECT PlacedRect(HWND window);
