#include "win32_platform.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "application.h"
#include "form_layout.h"
#include "pause.h"
#include "serial_link.h"
#include "text_and_font.h"

namespace {

// The gap grows with the silence, an eighth of it: a board that answers
// after a long time is seen at most that much later.
constexpr int SilenceShare = 8;

// The look that follows the pause is made inside it, this many times its
// last cost before the pause's end, so that it is done when the pause is.
constexpr int LookLeadShare = 2;

bool MessageWaiting(DWORD milliseconds) {
    return MsgWaitForMultipleObjectsEx(0, nullptr, milliseconds, QS_ALLINPUT,
                                       MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0;
}

}  // namespace

namespace {

UINT IconOf(layout::BoxIcon icon) {
    return icon == layout::BoxIcon::Error ? MB_ICONERROR : MB_ICONINFORMATION;
}

BOOL CALLBACK DisableEnabled(HWND window, LPARAM into) {
    if (IsWindowEnabled(window)) {
        EnableWindow(window, FALSE);
        reinterpret_cast<std::vector<HWND>*>(into)->push_back(window);
    }
    return TRUE;
}

}  // namespace

void ShowModalBox(std::string_view caption, std::string_view text, UINT icon) {
    // Owned by the main window, the box stays above it and gets no task-bar
    // button of its own; a click on the disabled main window cannot raise it
    // over the box. The system centres it on the screen all the same. Owned,
    // the box disables only its owner: every other window of the program is
    // disabled here while it is open, as a box without owner would do.
    HWND owner = MainFormWindow();
    std::vector<HWND> disabled;
    if (owner != nullptr)
        EnumThreadWindows(GetCurrentThreadId(), DisableEnabled,
                          reinterpret_cast<LPARAM>(&disabled));
    if (owner != nullptr) EnableWindow(owner, TRUE);
    MessageBoxW(owner, WideText(text).c_str(), WideText(caption).c_str(),
                MB_OK | icon | (owner != nullptr ? MB_APPLMODAL : MB_TASKMODAL) | MB_SETFOREGROUND);
    for (HWND window : disabled) {
        if (window != owner && IsWindow(window)) EnableWindow(window, TRUE);
    }
}

Win32Platform::Win32Platform(HWND statusField) : statusField_(statusField) {}

void Win32Platform::SetStatusText(std::string_view text) {
    // Every text is drawn, even one that is replaced before its time came.
    ShowStatus();
    status_.Set(text);
}

void Win32Platform::ShowStatus() {
    const auto text = status_.Take();
    if (!text) return;
    SetWindowTextW(statusField_, WideText(*text).c_str());
    // Show a line wider than the field from its start, where the record's
    // length and address are.
    SendMessageW(statusField_, EM_SETSEL, 0, 0);
    // Drawn now rather than by the message processing that follows, which
    // runs while the next reply is due.
    UpdateWindow(statusField_);
}

DWORD Win32Platform::UntilStatusLate() const {
    const auto left = status_.MsUntilLate();
    return left ? static_cast<DWORD>(*left) : INFINITE;
}

void Win32Platform::MessageDlg(std::string_view text, TMsgDlgType kind) {
    ShowStatus();
    const layout::Box& box = layout::BoxOf(kind);
    ShowModalBox(box.title, text, IconOf(box.icon));
}

bool Win32Platform::MessagesWaiting() {
    // The high word names whatever kind of message is waiting in the queue.
    const auto start = std::chrono::steady_clock::now();
    const bool waiting = HIWORD(GetQueueStatus(QS_ALLINPUT)) != 0;
    lookCost_ = std::chrono::steady_clock::now() - start;
    emptyAt_ = waiting ? std::nullopt : std::optional(start);
    return waiting;
}

bool Win32Platform::LookedEmptyLately() const {
    return emptyAt_ && std::chrono::steady_clock::now() - *emptyAt_ < MessageLookValidity;
}

void Win32Platform::ProcessMessages() {
    // The download calls this at every pass of its waits, twice in a line's
    // cycle between the board's reply and the next line. Under Wine a look
    // at the queue costs about 90 us, much less than emptying an empty
    // queue but far more than a look at the port; a look that found the
    // queue empty a moment ago (the wait's, or the one at the pause's end)
    // answers for it.
    if (LookedEmptyLately() || !MessagesWaiting()) return;
    const auto start = std::chrono::steady_clock::now();
    ProcessPendingMessages();
    // Emptied by the last PeekMessage; what the handlers took since start
    // may have let more in, which the next look after the validity sees.
    emptyAt_ = start;
}

void Win32Platform::Sleep(int milliseconds) {
    // Drawing the text is part of the pause, not added to it; so is the
    // look at the messages that follows it, made just before its end.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    ShowStatus();
    PauseUntil(end - LookLeadShare * lookCost_);
    (void)MessagesWaiting();
    PauseUntil(end);
    // The download pauses after each line the board answered: the next reply
    // is due at once.
    lastActivity_ = std::chrono::steady_clock::now();
}

int Win32Platform::LookGapMs(std::chrono::steady_clock::duration silent) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(silent).count();
    if (ms < SpinMs) return 0;
    return static_cast<int>(std::clamp<long long>(ms / SilenceShare, 1, LongestLookGapMs));
}

void Win32Platform::WaitForActivity(PortHandleType port) {
    // The link closes a port whose device has gone; from then on only a
    // message or the tick can end the wait.
    while (IsOpenLinkPort(port)) {
        if (UntilStatusLate() == 0) ShowStatus();
        if (WaitForPortInput(port, 0)) {
            lastActivity_ = std::chrono::steady_clock::now();
            return;
        }
        if (!IsOpenLinkPort(port)) break;
        const auto now = std::chrono::steady_clock::now();
        const DWORD gap = static_cast<DWORD>(LookGapMs(now - lastActivity_));
        // While it spins, a look at the messages between every two looks at
        // the port would make the reply be seen many times later.
        if (gap == 0) {
            if (!LookedEmptyLately() && MessagesWaiting()) return;
            continue;
        }
        if (MessageWaiting(std::min(gap, UntilStatusLate()))) return;
    }
    // Timer1's tick is a message, so this wait ends within a second.
    for (;;) {
        if (UntilStatusLate() == 0) ShowStatus();
        if (MessageWaiting(UntilStatusLate())) return;
    }
}

void Win32Platform::ErrorBox(std::string_view text, std::string_view caption) {
    ShowStatus();
    ShowModalBox(caption, text, IconOf(layout::BoxIcon::Error));
}
