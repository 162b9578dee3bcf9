/*
 * Drives the program's windows from the thread that owns them: clicks, menu choices and most keys
 * are posted as messages, and nothing comes of them until PumpPending or PumpUntil runs the queue.
 * The timers belong to the thread, not to a window, so they fire whenever messages are dispatched,
 * also inside the modal loop of a message box or menu; that is how DialogAnswerer and MenuWatcher
 * get their turn while the code that opened it is blocked. Their static callbacks find the object
 * through one pointer each, so only one of each may live at a time. StatusHistory needs the forms
 * to exist already.
 */
#include "window_support.h"

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "ComMenue.h"
#include "application.h"
#include "download.h"
#include "form_window.h"
#include "qv27info.h"
#include "qv27main.h"
#include "qvHilfe.h"
#include "test_platform.h"
#include "text_and_font.h"

int QuitCode = -1;

namespace {

// The shortest period SetTimer grants; a smaller value would be raised to it.
constexpr UINT TickerMs = 10;
constexpr UINT LookMs = 10;
// The message box's text and icon controls: 0xFFFF and stc1 in Wine's box,
// 0xFFFF and 0x14 in Windows' own.
constexpr int BoxTextId = 0xFFFF;
constexpr int BoxIconIds[] = {0x0440, 0x14};

DialogAnswerer* answerer = nullptr;
StatusHistory* history = nullptr;
WNDPROC editProcedure = nullptr;

void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) { CountdownTick(); }

std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// LoadIconW without a module gives the system's shared icon, the same handle on each call, so
// comparing handles is enough to tell which one the box shows.
std::string IconOf(HWND box) {
    for (const int id : BoxIconIds) {
        HWND control = GetDlgItem(box, id);
        if (control == nullptr) continue;
        const auto icon = reinterpret_cast<HICON>(SendMessageW(control, STM_GETICON, 0, 0));
        if (icon == nullptr) continue;
        if (icon == LoadIconW(nullptr, IDI_ERROR)) return "error";
        if (icon == LoadIconW(nullptr, IDI_INFORMATION)) return "information";
        return "other";
    }
    return "none";
}

BOOL CALLBACK AddButton(HWND child, LPARAM into) {
    if (ClassOf(child) == L"Button" && IsWindowVisible(child))
        reinterpret_cast<std::vector<std::wstring>*>(into)->push_back(TextOf(child));
    return TRUE;
}

// The sum of two opposite edges is twice the centre, which avoids halves; a difference of 4 is
// thus 2 pixels. In a work area from 0 to 1920, a box from 760 to 1162 gives 1922 - 1920 = 2 and
// counts as centred.
bool IsCentred(HWND box) {
    RECT rect;
    GetWindowRect(box, &rect);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(box, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& area = monitor.rcWork;
    const int dx = (rect.left + rect.right) - (area.left + area.right);
    const int dy = (rect.top + rect.bottom) - (area.top + area.bottom);
    return std::abs(dx) <= 4 && std::abs(dy) <= 4;
}

// Class #32770 is the system's dialog class, which message boxes have too. FALSE ends the
// enumeration at the first match; with no match the caller's handle stays null.
BOOL CALLBACK FindBox(HWND window, LPARAM found) {
    if (IsWindowVisible(window) && ClassOf(window) == L"#32770") {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

LRESULT CALLBACK WatchedEdit(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETTEXT && history != nullptr) {
        // Copied, since the sender's text need only last as long as the message. It is recorded
        // before the field's own procedure has set it, and a text set twice is recorded twice.
        const std::wstring text = reinterpret_cast<const wchar_t*>(lParam);
        history->texts.push_back(text);
        if (history->onText) history->onText(text);
    }
    return CallWindowProcW(editProcedure, window, message, wParam, lParam);
}

// Builds the lParam of a key message: repeat count 1 in the low word, the scan code from bit 16,
// and for a release bits 30 (was down) and 31 (going up). Tab, scan code 0x0F, gives 0x000F0001
// pressed and 0xC00F0001 released.
LPARAM KeyData(UINT key, bool up) {
    const UINT scan = MapVirtualKeyW(key, MAPVK_VK_TO_VSC);
    LPARAM data = 1 | (static_cast<LPARAM>(scan) << 16);
    if (up) data |= (LPARAM{1} << 30) | (LPARAM{1} << 31);
    return data;
}

// A menu item's caption as the operator reads it: the ampersand before its
// access key is no character of it, a doubled one is one.
std::wstring Visible(const std::wstring& caption) {
    std::wstring shown;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        // Skips to the character after the ampersand and takes that one unseen, so "A&&B" gives
        // "A&B". An ampersand at the very end has nothing after it and stays.
        if (caption[i] == L'&' && i + 1 < caption.size()) ++i;
        shown += caption[i];
    }
    return shown;
}

// Searches depth first and takes the first item whose visible caption matches; an item that opens
// a submenu is searched, not chosen itself.
bool ChooseIn(HMENU menu, HWND window, const std::wstring& caption) {
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        wchar_t buffer[128] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), buffer, 128, MF_BYPOSITION);
        const std::wstring text = Visible(buffer);
        if (HMENU sub = GetSubMenu(menu, i); sub != nullptr) {
            if (ChooseIn(sub, window, caption)) return true;
        } else if (caption == text) {
            const UINT id = GetMenuItemID(menu, i);
            // Posted rather than sent, so a handler that opens a modal box runs in the pump and
            // does not block the caller.
            PostMessageW(window, WM_COMMAND, MAKEWPARAM(id, 0), 0);
            return true;
        }
    }
    return false;
}

}  // namespace

std::wstring Shown(std::string_view cp1252) { return WideText(cp1252); }

std::wstring TextOf(HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const int got = GetWindowTextW(window, text.data(), length + 1);
    // The length asked for beforehand may be larger than the text; the count actually copied
    // decides.
    text.resize(static_cast<std::size_t>(got));
    return text;
}

FormsUnderTest::FormsUnderTest() {
    ResetEngineForTest();
    QuitCode = -1;
    CreateForms();
}

bool FormsUnderTest::ShowMainWindow() {
    Form1->ShowMain();
    return PumpUntil([] { return GetForegroundWindow() == Form1->Handle(); }, 5000);
}

FormsUnderTest::~FormsUnderTest() {
    DestroyForms();
    ResetEngineForTest();
    // Handles what the destroyed windows left in the queue, a WM_QUIT included, before QuitCode is
    // reset, so the next test starts with neither.
    PumpPending();
    QuitCode = -1;
}

void PumpPending() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        // PeekMessageW hands out WM_QUIT like any other message and takes it off the queue, so its
        // code would be lost if not kept here.
        if (message.message == WM_QUIT) {
            QuitCode = static_cast<int>(message.wParam);
            continue;
        }
        if (PreTranslateFormMessage(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

bool PumpUntil(const std::function<bool()>& done, int timeoutMs, bool stopAtQuit) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (stopAtQuit && QuitCode != -1) break;
        if (std::chrono::steady_clock::now() >= deadline) break;
        PumpPending();
        if (done()) break;
        // Wakes for input already in the queue as well as new input. The 10 ms limit lets done()
        // notice what changes without a message, such as a process ending.
        MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    }
    return done();
}

// The focus is read now, not when the key is handled: two Tabs pressed without pumping between
// them both go to the same window unless the second names its own.
void PressKey(UINT key, HWND window) {
    if (window == nullptr) window = GetFocus();
    PostMessageW(window, WM_KEYDOWN, key, KeyData(key, false));
    PostMessageW(window, WM_KEYUP, key, KeyData(key, true));
}

namespace {

// Each pair is a key and whether it is released. One SendInput call keeps the sequence together,
// with no other input between its keys.
void SendKeys(std::initializer_list<std::pair<UINT, bool>> keys) {
    std::vector<INPUT> inputs;
    for (const auto& [key, up] : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = static_cast<WORD>(key);
        input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

MenuWatcher* watcher = nullptr;

}  // namespace

void TypeKey(UINT key) { SendKeys({{key, false}, {key, true}}); }

void TypeWithAlt(UINT key) {
    SendKeys({{VK_MENU, false}, {key, false}, {key, true}, {VK_MENU, true}});
}

MenuWatcher::MenuWatcher() : timer_(SetTimer(nullptr, 0, 10, Look)) { watcher = this; }

MenuWatcher::~MenuWatcher() {
    KillTimer(nullptr, timer_);
    watcher = nullptr;
}

void CALLBACK MenuWatcher::Look(HWND, UINT, UINT_PTR, DWORD) {
    if (watcher == nullptr || !watcher->onLook) return;
    // The system may keep hidden menu windows about: the open one is shown.
    HWND popup = nullptr;
    // Each search goes on after the last popup found, so popup ends as the first visible one or as
    // nullptr.
    while ((popup = FindWindowExW(nullptr, popup, L"#32768", nullptr)) != nullptr) {
        if (IsWindowVisible(popup)) break;
    }
    HMENU open = nullptr;
    if (popup != nullptr) open = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
    watcher->onLook(open);
}

void Click(HWND control) {
    RECT client;
    GetClientRect(control, &client);
    const LPARAM at = MAKELPARAM(client.right / 2, client.bottom / 2);
    PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(control, WM_LBUTTONUP, 0, at);
}

void ChooseMenu(HWND window, std::string_view caption) {
    ChooseIn(GetMenu(window), window, Shown(caption));
}

DialogAnswerer::DialogAnswerer(UINT answer)
    : answer_(answer), timer_(SetTimer(nullptr, 0, LookMs, Look)) {
    answerer = this;
}

DialogAnswerer::~DialogAnswerer() {
    KillTimer(nullptr, timer_);
    answerer = nullptr;
}

void CALLBACK DialogAnswerer::Look(HWND, UINT, UINT_PTR, DWORD) {
    if (answerer == nullptr) return;
    HWND box = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), FindBox, reinterpret_cast<LPARAM>(&box));
    if (box == nullptr) return;
    for (HWND done : answerer->answered_) {
        if (done == box) return;
    }
    // Noted before onBox runs: should that pump messages, the timer calls Look again, and the same
    // box must not be recorded and answered twice.
    answerer->answered_.push_back(box);
    SeenDialog seen;
    seen.title = TextOf(box);
    seen.text = TextOf(GetDlgItem(box, BoxTextId));
    seen.icon = IconOf(box);
    EnumChildWindows(box, AddButton, reinterpret_cast<LPARAM>(&seen.buttons));
    seen.centred = IsCentred(box);
    seen.mainWindowDisabled = Form1 != nullptr && !IsWindowEnabled(Form1->Handle());
    seen.everyFormDisabled = seen.mainWindowDisabled;
    for (FormWindow* form : {static_cast<FormWindow*>(Form2), static_cast<FormWindow*>(Form3),
                             static_cast<FormWindow*>(Form4)}) {
        // A form that does not exist counts as not disabled.
        if (form == nullptr || IsWindowEnabled(form->Handle())) seen.everyFormDisabled = false;
    }
    seen.owner = GetWindow(box, GW_OWNER);
    answerer->seen.push_back(seen);
    if (answerer->onBox) answerer->onBox(box);
    HWND focus = GetFocus();
    // The key goes to the focused control only if it lies in this box, otherwise to the box
    // itself.
    PressKey(answerer->answer_,
             focus != nullptr && GetAncestor(focus, GA_ROOT) == box ? focus : box);
}

std::vector<std::wstring> DialogAnswerer::Summary() const {
    std::vector<std::wstring> summary;
    for (const SeenDialog& dialog : seen) summary.push_back(dialog.title + L": " + dialog.text);
    return summary;
}

std::wstring Titled(std::string_view title, std::string_view text) {
    return Shown(title) + L": " + Shown(text);
}

struct FastTicker::Timer {
    UINT_PTR id;
};

FastTicker::FastTicker()
    : timer_(std::make_unique<Timer>(Timer{SetTimer(nullptr, 0, TickerMs, Tick)})) {}

FastTicker::~FastTicker() { KillTimer(nullptr, timer_->id); }

// The field whose procedure the history took over; its own procedure stands
// in editProcedure, where the replacement finds it.
struct StatusHistory::Watch {
    HWND field;
};

StatusHistory::StatusHistory() : watch_(std::make_unique<Watch>(Watch{Form1->Edit1})) {
    history = this;
    editProcedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(watch_->field, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(WatchedEdit)));
}

StatusHistory::~StatusHistory() {
    // Gone with the windows when they were destroyed first.
    if (IsWindow(watch_->field))
        SetWindowLongPtrW(watch_->field, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(editProcedure));
    history = nullptr;
}

RECT PlacedRect(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    HWND parent = GetParent(window);
    // For an owned top-level window GetParent returns the owner, so the style decides; only a true
    // child is mapped, its rectangle passed as two points.
    if (parent != nullptr && (GetWindowLongW(window, GWL_STYLE) & WS_CHILD) != 0)
        MapWindowPoints(HWND_DESKTOP, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}
