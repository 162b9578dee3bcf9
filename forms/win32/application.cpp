#include "application.h"

#include <exception>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "form_texts.h"
#include "text_and_font.h"

namespace {

constexpr wchar_t ApplicationClass[] = L"TApplication";

// The first form built is the main window: the operator reaches the program
// through the application window's task-bar button, so that window hands the
// main window its activation and its close.
HWND mainForm = nullptr;
std::set<HWND> forms;

// A handler's exception cannot travel through the system's frames between
// DispatchMessage and the window procedure: it waits here, the message loop
// is asked to end, and RunMessageLoop throws it again once it has.
std::exception_ptr escaped;
void (*escapeAction)() = nullptr;

void ThrowEscapedException() {
    if (escaped) std::rethrow_exception(std::exchange(escaped, nullptr));
}

LRESULT CALLBACK ApplicationProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            // "Close window" on the task-bar button closes the main window.
            if (mainForm != nullptr) PostMessageW(mainForm, WM_CLOSE, 0, 0);
            return 0;
        case WM_ACTIVATE:
            // A click on the task-bar button activates this window; the operator
            // means the main window.
            if (LOWORD(wParam) != WA_INACTIVE && mainForm != nullptr && IsWindowEnabled(mainForm) &&
                !IsIconic(window))
                SetActiveWindow(mainForm);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

void Deliver(MSG& message) {
    if (PreTranslateFormMessage(message)) return;
    TranslateMessage(&message);
    DispatchMessageW(&message);
}

}  // namespace

HWND ApplicationWindow() {
    static const HWND window = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = ApplicationProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hIcon = LoadIconW(windowClass.hInstance, L"MAINICON");
        windowClass.lpszClassName = ApplicationClass;
        RegisterClassExW(&windowClass);
        // No size: the window shows as nothing but its task-bar button.
        const int x = GetSystemMetrics(SM_CXSCREEN) / 2;
        const int y = GetSystemMetrics(SM_CYSCREEN) / 2;
        HWND created =
            CreateWindowExW(0, ApplicationClass, WideText(formtexts::ApplicationTitle).c_str(),
                            WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                            x, y, 0, 0, nullptr, nullptr, windowClass.hInstance, nullptr);
        if (created == nullptr) throw std::runtime_error("cannot create the application window");
        ShowWindow(created, SW_SHOWNOACTIVATE);
        return created;
    }();
    return window;
}

void AddForm(HWND window) {
    forms.insert(window);
    if (mainForm == nullptr) mainForm = window;
}

void RemoveForm(HWND window) {
    forms.erase(window);
    if (mainForm == window) mainForm = nullptr;
}

HWND MainFormWindow() { return mainForm; }

void KeepEscapedException() {
    if (!escaped) escaped = std::current_exception();
    if (escapeAction != nullptr) escapeAction();
    PostQuitMessage(1);
}

void OnEscapedException(void (*action)()) { escapeAction = action; }

bool PreTranslateFormMessage(MSG& message) {
    if (message.hwnd == nullptr) return false;
    HWND root = GetAncestor(message.hwnd, GA_ROOT);
    if (forms.find(root) == forms.end()) return false;
    if (message.message < WM_KEYFIRST || message.message > WM_KEYLAST) return false;
    return IsDialogMessageW(root, &message) != FALSE;
}

void ProcessPendingMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            // The loop that is to end is the outer one.
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        Deliver(message);
    }
}

int RunMessageLoop() {
    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) break;
        if (got == -1) throw std::runtime_error("GetMessage failed");
        Deliver(message);
    }
    // Thrown once the loop has taken its WM_QUIT: left in the queue, it would
    // close the box that shows the exception at once.
    ThrowEscapedException();
    return static_cast<int>(message.wParam);
}

int ShowingExceptions(int (*body)()) {
    std::string what;
    try {
        return body();
    } catch (const std::exception& error) {
        what = error.what();
    } catch (...) {
    }
    MessageBoxW(nullptr, WideText(what).c_str(), WideText(formtexts::ApplicationTitle).c_str(),
                MB_OK | MB_ICONERROR | MB_TASKMODAL);
    return 1;
}
