#include "form_window.h"

#include <commctrl.h>
#include <windowsx.h>

#include <algorithm>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "application.h"
#include "system_colours.h"
#include "text_and_font.h"

namespace {

constexpr int FirstControlId = 1000;
constexpr int FirstMenuId = 2000;

// A designed colour that is not the system's: the help and info windows'
// backgrounds stand for the system's window colour, the others' for that of
// buttons; the labels' black for the text colour that goes with either.
COLORREF DesignedText(const layout::Window& design) {
    if (!design.background) return GetSysColor(COLOR_BTNTEXT);
    if (HighContrastOn()) return GetSysColor(COLOR_WINDOWTEXT);
    return RGB(0, 0, 0);
}

HBRUSH BackgroundBrush(const layout::Window& design, bool& own) {
    own = false;
    if (!design.background) return GetSysColorBrush(COLOR_BTNFACE);
    if (HighContrastOn()) return GetSysColorBrush(COLOR_WINDOW);
    own = true;
    const layout::Colour& colour = *design.background;
    return CreateSolidBrush(RGB(colour.red, colour.green, colour.blue));
}

// Labels get this much room beyond their text's real extent, at DesignDpi,
// so that no rounding in a scaled font's widths cuts off the last glyph.
constexpr int LabelMargin = 2;

// The caption's and the task bar's icons, at DesignDpi.
constexpr int SmallIconSize = 16;
constexpr int LargeIconSize = 32;

// The glyph a bitmap button shows beside its caption, size pixels square:
// size is one of the icon's own images (layout::GlyphSizes).
HICON Glyph(layout::Kind kind, int size) {
    static std::map<std::pair<bool, int>, HICON> loaded;
    const bool ok = kind == layout::Kind::BitBtnOk;
    HICON& icon = loaded[{ok, size}];
    if (icon == nullptr)
        icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr),
                                             ok ? L"GLYPH_OK" : L"GLYPH_CANCEL", IMAGE_ICON, size,
                                             size, LR_DEFAULTCOLOR));
    return icon;
}

// The program's icon at size pixels square, for the windows' captions.
HICON ProgramIcon(int size) {
    static std::map<int, HICON> loaded;
    HICON& icon = loaded[size];
    if (icon == nullptr)
        icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON,
                                             size, size, LR_DEFAULTCOLOR));
    return icon;
}

bool IsPushButton(HWND control) {
    return (SendMessageW(control, WM_GETDLGCODE, 0, 0) &
            (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) != 0;
}

}  // namespace

FormWindow::FormWindow(const char* className, const layout::Window& design) : design_(design) {
    background_ = BackgroundBrush(design, ownBrush_);
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const std::wstring wideClass = WideText(className);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    if (!GetClassInfoExW(instance, wideClass.c_str(), &windowClass)) {
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = instance;
        windowClass.hIcon = LoadIconW(instance, L"MAINICON");
        windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        windowClass.lpszClassName = wideClass.c_str();
        if (RegisterClassExW(&windowClass) == 0)
            throw std::runtime_error("cannot register the window class " + std::string(className));
    }
    const layout::Rect& outer = design.outer;
    handle_ =
        CreateWindowExW(WS_EX_CONTROLPARENT, wideClass.c_str(), WideText(design.caption).c_str(),
                        WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, outer.left, outer.top, outer.width,
                        outer.height, ApplicationWindow(), nullptr, instance, this);
    if (handle_ == nullptr)
        throw std::runtime_error("cannot create the window " + std::string(design.name));
    CreateControls();
    CreateMenu();
    // Created at the design's 96 dpi numbers, then fitted to the density of
    // the screen it opened on (at 96 dpi that moves nothing).
    const int dpi = WindowDpi(handle_);
    const layout::Rect scaled = layout::Scaled(outer, dpi);
    const RECT placed{scaled.left, scaled.top, scaled.left + scaled.width,
                      scaled.top + scaled.height};
    ApplyDpi(dpi, placed);
}

FormWindow::~FormWindow() {
    RemoveForm(handle_);
    SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
    DestroyWindow(handle_);
    if (ownBrush_) DeleteObject(background_);
}

HWND FormWindow::Control(std::string_view name) const {
    const layout::Control& wanted = layout::ControlNamed(design_, name);
    return controls_[static_cast<std::size_t>(&wanted - design_.controls.data())];
}

void FormWindow::Show() {
    // Opening, the window starts from its opening focus; brought forward, it
    // keeps the focus it had.
    if (!IsWindowVisible(handle_)) lastFocus_ = FocusOnOpening();
    if (IsIconic(handle_)) ShowWindow(handle_, SW_RESTORE);
    ShowWindow(handle_, SW_SHOW);
    SetForegroundWindow(handle_);
    BringWindowToTop(handle_);
}

void FormWindow::Hide() { ShowWindow(handle_, SW_HIDE); }

int FormWindow::IdOf(const layout::Control& control) const {
    // Esc reaches a window as a click on IDCANCEL.
    if (control.isCancel) return IDCANCEL;
    return FirstControlId + static_cast<int>(&control - design_.controls.data());
}

std::string_view FormWindow::NameOfId(int id) const {
    for (const layout::Control& control : design_.controls) {
        if (IdOf(control) == id) return control.name;
    }
    const int item = id - FirstMenuId;
    if (item >= 0 && static_cast<std::size_t>(item) < design_.menu.size())
        return design_.menu[static_cast<std::size_t>(item)].name;
    return {};
}

void FormWindow::CreateControls() {
    controls_.assign(design_.controls.size(), nullptr);
    // The focus follows the order in which the controls were made: those
    // that take it first, in tab order, then the labels.
    std::vector<const layout::Control*> order(layout::TabOrder(design_).begin(),
                                              layout::TabOrder(design_).end());
    for (const layout::Control& control : design_.controls) {
        if (control.tabOrder < 0) order.push_back(&control);
    }
    bool previousWasRadio = false;
    for (const layout::Control* control : order) {
        const std::wstring text =
            WideText(layout::WithAccessKey(layout::ShownText(*control), control->accessKey));
        const wchar_t* windowClass = L"BUTTON";
        DWORD style = WS_CHILD | WS_VISIBLE;
        DWORD extended = 0;
        const layout::Rect& rect = control->rect;
        const bool radio = control->kind == layout::Kind::RadioButton;
        // Radio buttons next to each other form one group.
        if (!radio || !previousWasRadio) style |= WS_GROUP;
        previousWasRadio = radio;
        switch (control->kind) {
            case layout::Kind::Button:
            case layout::Kind::BitBtnOk:
            case layout::Kind::BitBtnCancel:
                // BS_NOTIFY: the focus moving to and from a push button
                // moves the default button's look with it.
                style |= WS_TABSTOP | BS_NOTIFY |
                         (control->isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
                break;
            case layout::Kind::Edit:
                windowClass = L"EDIT";
                style |= WS_TABSTOP | ES_AUTOHSCROLL | ES_LEFT;
                extended = WS_EX_CLIENTEDGE;
                break;
            case layout::Kind::RadioButton:
                style |= WS_TABSTOP | BS_AUTORADIOBUTTON;
                break;
            case layout::Kind::Label:
                // One line: a text wider than the label is cut, not wrapped
                // to a second line nobody sees.
                windowClass = L"STATIC";
                style |= SS_LEFTNOWORDWRAP | SS_NOPREFIX;
                break;
        }
        HWND created = CreateWindowExW(
            extended, windowClass, text.c_str(), style, rect.left, rect.top, rect.width,
            rect.height, handle_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(IdOf(*control))),
            GetModuleHandleW(nullptr), nullptr);
        if (created == nullptr)
            throw std::runtime_error("cannot create the control " + std::string(control->name));
        controls_[static_cast<std::size_t>(control - design_.controls.data())] = created;
    }
}

void FormWindow::ApplyDpi(int dpi, const RECT& outer) {
    HFONT font = DesignedFont(dpi);
    const auto labelSize = [font, dpi](const layout::Control& control) {
        const SIZE size = TextExtent(WideText(layout::ShownText(control)), font);
        return layout::Size{size.cx + layout::Scaled(LabelMargin, dpi), size.cy};
    };
    for (std::size_t i = 0; i < controls_.size(); ++i) {
        const layout::Control& control = design_.controls[i];
        HWND window = controls_[i];
        layout::Rect rect = layout::Scaled(control.rect, dpi);
        if (control.kind == layout::Kind::Label) {
            const layout::Size size = labelSize(control);
            rect.width = size.width;
            rect.height = size.height;
        }
        SetWindowPos(window, nullptr, rect.left, rect.top, rect.width, rect.height,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
        if (control.kind == layout::Kind::BitBtnOk || control.kind == layout::Kind::BitBtnCancel) {
            SendMessageW(window, BM_SETIMAGE, IMAGE_ICON,
                         reinterpret_cast<LPARAM>(Glyph(control.kind, layout::GlyphSizeAt(dpi))));
            // The caption keeps its distance from the glyph at every density.
            RECT margin{layout::Scaled(layout::GlyphGap, dpi), 0, 0, 0};
            SendMessageW(window, BCM_SETTEXTMARGIN, 0, reinterpret_cast<LPARAM>(&margin));
        }
    }
    SendMessageW(handle_, WM_SETICON, ICON_SMALL,
                 reinterpret_cast<LPARAM>(ProgramIcon(layout::Scaled(SmallIconSize, dpi))));
    SendMessageW(handle_, WM_SETICON, ICON_BIG,
                 reinterpret_cast<LPARAM>(ProgramIcon(layout::Scaled(LargeIconSize, dpi))));
    SetWindowPos(handle_, nullptr, outer.left, outer.top, outer.right - outer.left,
                 outer.bottom - outer.top, SWP_NOZORDER | SWP_NOACTIVATE);
    // Where a text in the scaled font is wider than the scaled design has
    // room for, the window grows until every control lies wholly inside.
    const layout::Size needed = layout::ClientNeeded(design_, dpi, labelSize);
    RECT client;
    GetClientRect(handle_, &client);
    const int wider = std::max(0, needed.width - static_cast<int>(client.right));
    const int taller = std::max(0, needed.height - static_cast<int>(client.bottom));
    if (wider > 0 || taller > 0)
        SetWindowPos(handle_, nullptr, 0, 0, outer.right - outer.left + wider,
                     outer.bottom - outer.top + taller, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void FormWindow::FollowSystemColours() {
    if (ownBrush_) DeleteObject(background_);
    background_ = BackgroundBrush(design_, ownBrush_);
    // The common controls draw from the system's colours too.
    for (HWND control : controls_) SendMessageW(control, WM_SYSCOLORCHANGE, 0, 0);
    RedrawWindow(handle_, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_FRAME);
}

void FormWindow::ShowEnterTarget() {
    // As in the system's dialogs: the push button Enter would press wears the
    // default button's thick border, the focused one or else the window's
    // default button; in the main window, with the focus in the status field,
    // none does.
    HWND focus = GetFocus();
    const bool focusOnButton =
        focus != nullptr && GetParent(focus) == handle_ && IsPushButton(focus);
    for (const layout::Control& control : design_.controls) {
        HWND window = Control(control.name);
        if (!IsPushButton(window)) continue;
        const bool target = focusOnButton ? window == focus : control.isDefault;
        const bool shown = (GetWindowLongW(window, GWL_STYLE) & BS_DEFPUSHBUTTON) != 0;
        if (target != shown)
            SendMessageW(window, BM_SETSTYLE,
                         target ? BS_DEFPUSHBUTTON | BS_NOTIFY : BS_PUSHBUTTON | BS_NOTIFY, TRUE);
    }
}

void FormWindow::CreateMenu() {
    if (design_.menu.empty()) return;
    HMENU bar = ::CreateMenu();
    std::map<std::string_view, HMENU> popups;
    for (const layout::MenuItem& item : design_.menu) {
        const bool opensSubmenu = std::any_of(
            design_.menu.begin(), design_.menu.end(),
            [&item](const layout::MenuItem& other) { return other.parent == item.name; });
        HMENU into = item.parent.empty() ? bar : popups.at(item.parent);
        const std::wstring caption = WideText(layout::WithAccessKey(item.caption, item.accessKey));
        if (opensSubmenu) {
            HMENU popup = CreatePopupMenu();
            popups[item.name] = popup;
            AppendMenuW(into, MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup),
                        caption.c_str());
        } else {
            const auto id = static_cast<UINT_PTR>(FirstMenuId + (&item - design_.menu.data()));
            AppendMenuW(into, MF_STRING, id, caption.c_str());
        }
    }
    SetMenu(handle_, bar);
}

LRESULT CALLBACK FormWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* form =
            static_cast<FormWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
        form->handle_ = window;
        AddForm(window);
    }
    auto* form = reinterpret_cast<FormWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (form == nullptr) return DefWindowProcW(window, message, wParam, lParam);
    try {
        return form->Handle(message, wParam, lParam);
    } catch (...) {
        KeepEscapedException();
        return 0;
    }
}

bool FormWindow::Message(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

LRESULT FormWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (Message(message, wParam, lParam, result)) return result;
    switch (message) {
        case WM_COMMAND:
            // Clicks and menu choices; the edit field's notifications are not
            // events of the forms.
            if (HIWORD(wParam) == BN_CLICKED) {
                const std::string_view name = NameOfId(LOWORD(wParam));
                if (!name.empty()) Clicked(name);
            } else if (HIWORD(wParam) == BN_SETFOCUS || HIWORD(wParam) == BN_KILLFOCUS) {
                ShowEnterTarget();
            }
            return 0;
        case DM_GETDEFID: {
            // Enter presses the push button that has the focus, else the
            // window's default button, if it has one.
            HWND focus = GetFocus();
            if (focus != nullptr && GetParent(focus) == handle_ && IsPushButton(focus))
                return MAKELRESULT(GetDlgCtrlID(focus), DC_HASDEFID);
            for (const layout::Control& control : design_.controls) {
                if (control.isDefault) return MAKELRESULT(IdOf(control), DC_HASDEFID);
            }
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                HWND focus = GetFocus();
                if (focus != nullptr && GetParent(focus) == handle_) lastFocus_ = focus;
            } else {
                const auto chain = layout::TabOrder(design_);
                HWND target = lastFocus_;
                if (target == nullptr && !chain.empty()) target = Control(chain.front()->name);
                if (target != nullptr) SetFocus(target);
            }
            return 0;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN: {
            HDC dc = reinterpret_cast<HDC>(wParam);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, DesignedText(design_));
            return reinterpret_cast<LRESULT>(background_);
        }
        case WM_SYSCOLORCHANGE:
        case WM_SETTINGCHANGE:
        case WM_THEMECHANGED:
            // High contrast switched on or off, or its colours changed.
            FollowSystemColours();
            break;
        case WM_ERASEBKGND: {
            RECT client;
            GetClientRect(handle_, &client);
            FillRect(reinterpret_cast<HDC>(wParam), &client, background_);
            return 1;
        }
        case WM_SYSCOMMAND:
            // The main window minimises the application, whose task-bar button
            // then restores it.
            if ((wParam & 0xFFF0) == SC_MINIMIZE && handle_ == MainFormWindow()) {
                ShowWindow(ApplicationWindow(), SW_MINIMIZE);
                return 0;
            }
            break;
        case WM_DPICHANGED:
            // Moved to a screen of another density, or its density changed:
            // the design at the new one, in the rectangle the system offers.
            ApplyDpi(LOWORD(wParam), *reinterpret_cast<const RECT*>(lParam));
            return 0;
        case WM_CLOSE:
            CloseRequested();
            return 0;
        default:
            break;
    }
    return DefWindowProcW(handle_, message, wParam, lParam);
}
