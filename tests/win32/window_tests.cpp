// The four Win32 windows without a download: their texts read back through
// the wide API byte for byte, their geometry, font and glyphs as the window
// manager placed them, scaled to the screen's density (also at Wine's
// LogPixels 96, 120, 144, 192 and 240, each in a run of this program of its
// own, and on WM_DPICHANGED), every label's text whole and every control
// inside its window at every density from 96 to 288 dpi, the system's
// colours in high contrast, the access keys (also in windows made after a
// run of its own has taken the foreground), the focus and tab order,
// Enter only on a push button, Timer1, the interface dialog's cases and its
// focus, the help and info windows, "Beenden", and the box for an exception
// that escapes.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <commctrl.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "ComMenue.h"
#include "application.h"
#include "board_fixture.h"
#include "case_name.h"
#include "download.h"
#include "form_layout.h"
#include "form_texts.h"
#include "form_window.h"
#include "pause.h"
#include "port_setting.h"
#include "qv27info.h"
#include "qv27main.h"
#include "qvHilfe.h"
#include "system_colours.h"
#include "text_and_font.h"
#include "texts.h"
#include "win32_platform.h"
#include "window_support.h"

namespace {

// Set for a run of this program that must find its windows at that density.
constexpr char ExpectedDpiVariable[] = "VELMORA8_EXPECTED_DPI";

std::vector<FormWindow*> AllForms() { return {Form1, Form2, Form3, Form4}; }

// Every menu caption of a menu and its submenus, in order.
void MenuCaptions(HMENU menu, std::vector<std::wstring>& into) {
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[128] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
        into.push_back(text);
        if (HMENU sub = GetSubMenu(menu, i); sub != nullptr) MenuCaptions(sub, into);
    }
}

std::wstring FaceOf(HFONT font, LONG& height) {
    LOGFONTW description{};
    GetObjectW(font, sizeof description, &description);
    height = description.lfHeight;
    return description.lfFaceName;
}

COLORREF PixelAt(HWND window, int x, int y) {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    HDC dc = GetDC(window);
    const COLORREF colour = GetPixel(dc, x, y);
    ReleaseDC(window, dc);
    return colour;
}

}  // namespace

class Win32Windows : public ::testing::Test {
protected:
    BoardFixture folder;  // a fresh current directory for the setting file
};

TEST_F(Win32Windows, TextsAreTheToolsBytes) {
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    for (FormWindow* form : AllForms()) {
        const layout::Window& design = form->Design();
        SCOPED_TRACE(std::string(design.name));
        EXPECT_EQ(TextOf(form->Handle()), Shown(design.caption));
        for (const layout::Control& control : design.controls) {
            SCOPED_TRACE(std::string(control.name));
            // A button's caption holds its access key, which shows as the
            // key's underline, no character.
            EXPECT_EQ(
                TextOf((*form)[control.name]),
                Shown(control.kind == layout::Kind::Label
                          ? layout::ShownText(control)
                          : layout::WithAccessKey(layout::ShownText(control), control.accessKey)));
        }
    }
    std::vector<std::wstring> captions;
    MenuCaptions(GetMenu(Form1->Handle()), captions);
    std::vector<std::wstring> designed;
    for (const layout::MenuItem& item : layout::MainWindow.menu)
        designed.push_back(Shown(layout::WithAccessKey(item.caption, item.accessKey)));
    EXPECT_EQ(captions, designed);
    // The task-bar button reads the application's title.
    EXPECT_EQ(GetWindow(Form1->Handle(), GW_OWNER), ApplicationWindow());
    EXPECT_EQ(TextOf(ApplicationWindow()), Shown(formtexts::ApplicationTitle));
}

namespace {

// The density the windows must be at when a parent test asked for one.
int ExpectedDpi() {
    const char* asked = std::getenv(ExpectedDpiVariable);
    return asked != nullptr ? std::atoi(asked) : 0;
}

// A designed length at dpi, as the system's MulDiv rounds it.
int At(int pixels, int dpi) { return MulDiv(pixels, dpi, layout::DesignDpi); }

// The room the label's text takes in its font: the extent the system
// measures, and what its first and last glyphs reach beyond it.
SIZE TextRoom(HWND label) {
    const std::wstring text = TextOf(label);
    HDC dc = GetDC(label);
    const auto font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
    HGDIOBJ old = SelectObject(dc, font);
    RECT room{0, 0, 0, 0};
    DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &room,
              DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    ABC first{}, last{};
    GetCharABCWidthsW(dc, text.front(), text.front(), &first);
    GetCharABCWidthsW(dc, text.back(), text.back(), &last);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    return {room.right - std::min(first.abcA, 0) - std::min(static_cast<int>(last.abcC), 0),
            room.bottom};
}

// Every control wholly inside its window's client area, with the margin to
// spare at the right and the bottom.
void ExpectEveryControlInside(FormWindow& form, int dpi) {
    RECT client;
    GetClientRect(form.Handle(), &client);
    const int margin = At(layout::ControlMargin, dpi);
    for (const layout::Control& control : form.Design().controls) {
        const RECT rect = PlacedRect(form[control.name]);
        SCOPED_TRACE(std::string(form.Design().name) + " " + std::string(control.name) + " at " +
                     std::to_string(dpi) + " dpi");
        EXPECT_GE(rect.left, 0);
        EXPECT_GE(rect.top, 0);
        EXPECT_LE(rect.right + margin, client.right);
        EXPECT_LE(rect.bottom + margin, client.bottom);
    }
}

// Every window and control where the design puts it at the window's density,
// with the font and the glyphs scaled with it, every label's text whole and
// every control inside the window; the window as designed or, where a text
// needs more room (grown false), larger.
void ExpectDesignAtItsDpi(FormWindow& form, int dpi, bool grown) {
    const layout::Window& design = form.Design();
    if (!grown) {
        const RECT outer = PlacedRect(form.Handle());
        EXPECT_EQ(outer.left, At(design.outer.left, dpi));
        EXPECT_EQ(outer.top, At(design.outer.top, dpi));
        EXPECT_GE(outer.right - outer.left, At(design.outer.width, dpi));
        EXPECT_GE(outer.bottom - outer.top, At(design.outer.height, dpi));
        // At the design's own density the design fits as it is.
        if (dpi == layout::DesignDpi) {
            EXPECT_EQ(outer.right - outer.left, design.outer.width);
            EXPECT_EQ(outer.bottom - outer.top, design.outer.height);
        }
    }
    ExpectEveryControlInside(form, dpi);
    for (const layout::Control& control : design.controls) {
        SCOPED_TRACE(std::string(control.name) + (grown ? " grown" : ""));
        HWND window = form[control.name];
        const RECT rect = PlacedRect(window);
        EXPECT_EQ(rect.left, At(control.rect.left, dpi));
        EXPECT_EQ(rect.top, At(control.rect.top, dpi));
        if (control.rect.width > 0) {
            EXPECT_EQ(rect.right - rect.left, At(control.rect.width, dpi));
            EXPECT_EQ(rect.bottom - rect.top, At(control.rect.height, dpi));
        } else {
            // A label: its whole text inside it, which is one line high.
            const SIZE room = TextRoom(window);
            EXPECT_GE(rect.right - rect.left, room.cx);
            EXPECT_EQ(rect.bottom - rect.top, room.cy);
        }
        if (control.kind == layout::Kind::BitBtnOk || control.kind == layout::Kind::BitBtnCancel) {
            // The bitmap buttons' glyph beside the caption, scaled too.
            const auto glyph =
                reinterpret_cast<HICON>(SendMessageW(window, BM_GETIMAGE, IMAGE_ICON, 0));
            ASSERT_NE(glyph, nullptr);
            ICONINFO info{};
            ASSERT_TRUE(GetIconInfo(glyph, &info));
            BITMAP bitmap{};
            GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap,
                       &bitmap);
            // One of the icon's own sizes, the nearest to the scaled one.
            EXPECT_EQ(bitmap.bmWidth, layout::GlyphSizeAt(dpi));
            EXPECT_EQ(bitmap.bmHeight, layout::GlyphSizeAt(dpi));
            if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
            DeleteObject(info.hbmMask);
            RECT margin{};
            ASSERT_TRUE(
                SendMessageW(window, BCM_GETTEXTMARGIN, 0, reinterpret_cast<LPARAM>(&margin)));
            EXPECT_EQ(margin.left, At(layout::GlyphGap, dpi));
        }
        LONG height = 0;
        const auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
        // The designed bitmap font at 96 dpi only; above, the outline font
        // of its metrics.
        EXPECT_EQ(FaceOf(font, height),
                  Shown(dpi == layout::DesignDpi ? layout::FontFamily : layout::ScaledFontFamily));
        EXPECT_EQ(height, At(layout::FontHeight, dpi));
    }
}

}  // namespace

TEST_F(Win32Windows, GeometryFontAndFrameAsDesigned) {
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    for (FormWindow* form : AllForms()) {
        const layout::Window& design = form->Design();
        SCOPED_TRACE(std::string(design.name));
        form->Show();
        PumpUntil([form] { return IsWindowVisible(form->Handle()) != FALSE; });
        const int dpi = WindowDpi(form->Handle());
        if (ExpectedDpi() != 0) {
            EXPECT_EQ(dpi, ExpectedDpi());
        }
        const LONG style = GetWindowLongW(form->Handle(), GWL_STYLE);
        EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
        EXPECT_EQ(GetWindowLongW(form->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

        // Controls keep their places when the window grows.
        ExpectDesignAtItsDpi(*form, dpi, false);
        SetWindowPos(form->Handle(), nullptr, 0, 0, At(design.outer.width, dpi) + 150,
                     At(design.outer.height, dpi) + 120, SWP_NOMOVE | SWP_NOZORDER);
        ExpectDesignAtItsDpi(*form, dpi, true);
    }
}

TEST_F(Win32Windows, NewDensityScalesTheWindowToTheOfferedRectangle) {
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    for (FormWindow* form : AllForms()) {
        SCOPED_TRACE(std::string(form->Design().name));
        form->Show();
        PumpUntil([form] { return IsWindowVisible(form->Handle()) != FALSE; });
        const int start = WindowDpi(form->Handle());
        // Moved to a screen of twice the density, then back: the system
        // offers a rectangle, and everything inside follows.
        for (const int dpi : {2 * start, start}) {
            SCOPED_TRACE(dpi);
            const layout::Rect& outer = form->Design().outer;
            RECT offered{40, 30, 40 + At(outer.width, dpi), 30 + At(outer.height, dpi)};
            SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                         reinterpret_cast<LPARAM>(&offered));
            const RECT placed = PlacedRect(form->Handle());
            EXPECT_EQ(placed.left, offered.left);
            EXPECT_EQ(placed.top, offered.top);
            EXPECT_EQ(placed.right, offered.right);
            EXPECT_EQ(placed.bottom, offered.bottom);
            ExpectDesignAtItsDpi(*form, dpi, true);
        }
    }
}

// Every density from 96 to 288 dpi in steps of 12, as a move to a screen of
// that density gives it: every control of every window wholly inside it.
class Win32EveryDensity : public ::testing::TestWithParam<int> {};

TEST_P(Win32EveryDensity, EveryControlLiesInsideItsWindow) {
    const int dpi = GetParam();
    BoardFixture folder;
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    for (FormWindow* form : AllForms()) {
        form->Show();
        PumpUntil([form] { return IsWindowVisible(form->Handle()) != FALSE; });
        const layout::Rect& outer = form->Design().outer;
        RECT offered{20, 20, 20 + At(outer.width, dpi), 20 + At(outer.height, dpi)};
        SendMessageW(form->Handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                     reinterpret_cast<LPARAM>(&offered));
        ExpectEveryControlInside(*form, dpi);
        for (const layout::Control& control : form->Design().controls) {
            if (control.kind != layout::Kind::Label) continue;
            SCOPED_TRACE(std::string(form->Design().name) + " " + std::string(control.name));
            const RECT rect = PlacedRect((*form)[control.name]);
            EXPECT_GE(rect.right - rect.left, TextRoom((*form)[control.name]).cx);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Win32Windows, Win32EveryDensity, ::testing::Range(96, 289, 12),
                         [](const auto& param) { return std::to_string(param.param) + "dpi"; });

// The tests the filter names, in a run of this program of its own: its exit
// status, or none when it could not be started. The run's windows take the
// foreground from this program's, and the system tells this thread so by
// messages: they are handled as they come, while the run goes on. Left in the
// queue, the one that took the foreground from this program's window was
// handled by the next test, once it had made its own window the foreground,
// and took the foreground from that window: under Wine no window had it then,
// and every key typed went nowhere.
std::optional<DWORD> RunOfItsOwn(const std::string& filter) {
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_filter=" +
                           std::wstring(filter.begin(), filter.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &child)) {
        return std::nullopt;
    }
    DWORD status = 1;
    PumpUntil([&child] { return WaitForSingleObject(child.hProcess, 0) == WAIT_OBJECT_0; }, 120000,
              false);
    GetExitCodeProcess(child.hProcess, &status);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    return status;
}

// The windows at the densities operators' screens have, as Wine's LogPixels
// setting gives them to a program that starts: each in a run of this program
// of its own, checking the geometry above.
class Win32Density : public ::testing::TestWithParam<int> {};

TEST_P(Win32Density, EveryWindowScaledAndNoLabelCut) {
    const int dpi = GetParam();
    constexpr wchar_t Desktop[] = L"Control Panel\\Desktop";
    DWORD before = 0, size = sizeof before;
    const bool had = RegGetValueW(HKEY_CURRENT_USER, Desktop, L"LogPixels", RRF_RT_REG_DWORD,
                                  nullptr, &before, &size) == ERROR_SUCCESS;
    const DWORD value = static_cast<DWORD>(dpi);
    ASSERT_EQ(
        RegSetKeyValueW(HKEY_CURRENT_USER, Desktop, L"LogPixels", REG_DWORD, &value, sizeof value),
        ERROR_SUCCESS);
    SetEnvironmentVariableA(ExpectedDpiVariable, std::to_string(dpi).c_str());
    const std::optional<DWORD> status = RunOfItsOwn("Win32Windows.GeometryFontAndFrameAsDesigned");
    SetEnvironmentVariableA(ExpectedDpiVariable, nullptr);
    if (had) {
        RegSetKeyValueW(HKEY_CURRENT_USER, Desktop, L"LogPixels", REG_DWORD, &before,
                        sizeof before);
    } else {
        RegDeleteKeyValueW(HKEY_CURRENT_USER, Desktop, L"LogPixels");
    }
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 0u) << "the windows at " << dpi << " dpi: see the run above";
}

INSTANTIATE_TEST_SUITE_P(Win32Windows, Win32Density, ::testing::Values(96, 120, 144, 192, 240),
                         [](const auto& param) { return std::to_string(param.param) + "dpi"; });

// A run of its own opens its windows and takes the foreground from this
// program's; the windows this program makes after it must have the
// foreground, and keys typed on the keyboard must reach them.
TEST_F(Win32Windows, KeysReachTheWindowsMadeAfterARunOfItsOwn) {
    // Before the run, this program has the foreground, as every test of the
    // windows leaves it.
    {
        FormsUnderTest before;
        ASSERT_TRUE(before.ShowMainWindow());
    }
    const std::optional<DWORD> status = RunOfItsOwn("Win32Windows.TextsAreTheToolsBytes");
    ASSERT_TRUE(status.has_value());
    ASSERT_EQ(*status, 0u) << "see the run above";
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    ASSERT_EQ(GetForegroundWindow(), Form1->Handle());
    ASSERT_EQ(GetFocus(), Form1->Button1);
    PumpPending();
    EXPECT_EQ(GetForegroundWindow(), Form1->Handle());
    TypeKey(VK_TAB);
    const auto chain = layout::TabOrder(layout::MainWindow);
    HWND next = Form1->Control(chain[1]->name);
    EXPECT_TRUE(PumpUntil([next] { return GetFocus() == next; }, 5000));
}

TEST_F(Win32Windows, BackgroundsAsDesigned) {
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    Form2->Show();
    Form3->Show();
    Form4->Show();
    PumpUntil([] { return IsWindowVisible(Form4->Handle()) != FALSE; });
    EXPECT_EQ(PixelAt(Form3->Handle(), 4, 4), RGB(255, 255, 0));
    EXPECT_EQ(PixelAt(Form4->Handle(), 4, 4), RGB(192, 192, 192));
    EXPECT_EQ(PixelAt(Form1->Handle(), 4, 4), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(PixelAt(Form2->Handle(), 4, 4), GetSysColor(COLOR_BTNFACE));
}

namespace {

bool HighContrastForTest() { return true; }

// The system's colours of the four kinds, set to a dark high-contrast set
// while it lives, then put back; high contrast counts as on meanwhile.
class HighContrastColours {
public:
    static constexpr std::array<int, 4> Elements{COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_BTNFACE,
                                                 COLOR_BTNTEXT};
    static constexpr std::array<COLORREF, 4> Dark{RGB(0, 0, 0), RGB(255, 255, 0), RGB(0, 0, 64),
                                                  RGB(255, 255, 255)};

    HighContrastColours() : query_(ReplaceHighContrastQuery(HighContrastForTest)) {
        for (std::size_t i = 0; i < Elements.size(); ++i) before_[i] = GetSysColor(Elements[i]);
        SetSysColors(static_cast<int>(Elements.size()), Elements.data(), Dark.data());
    }
    ~HighContrastColours() {
        ReplaceHighContrastQuery(query_);
        SetSysColors(static_cast<int>(Elements.size()), Elements.data(), before_.data());
    }
    HighContrastColours(const HighContrastColours&) = delete;
    HighContrastColours& operator=(const HighContrastColours&) = delete;

private:
    HighContrastQuery query_;
    std::array<COLORREF, 4> before_{};
};

// The colours the window answers a static control's or button's question
// with: the background brush's and the text's.
std::pair<COLORREF, COLORREF> AskedColours(FormWindow& form, HWND control, UINT message) {
    HDC dc = GetDC(control);
    const auto brush = reinterpret_cast<HBRUSH>(SendMessageW(
        form.Handle(), message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(control)));
    LOGBRUSH described{};
    GetObjectW(brush, sizeof described, &described);
    const COLORREF text = GetTextColor(dc);
    ReleaseDC(control, dc);
    return {described.lbColor, text};
}

// The colours drawn inside a control, as many as there are.
std::set<COLORREF> DrawnColours(HWND control) {
    RedrawWindow(control, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    PumpPending();
    RECT client;
    GetClientRect(control, &client);
    HDC dc = GetDC(control);
    std::set<COLORREF> colours;
    for (int y = 0; y < client.bottom; ++y) {
        for (int x = 0; x < client.right; ++x) colours.insert(GetPixel(dc, x, y));
    }
    ReleaseDC(control, dc);
    return colours;
}

}  // namespace

TEST_F(Win32Windows, HighContrastDrawsEveryTextInTheSystemsColours) {
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    for (FormWindow* form : AllForms()) form->Show();
    PumpUntil([] { return IsWindowVisible(Form4->Handle()) != FALSE; });
    HighContrastColours contrast;
    // SetSysColors tells every window; they redraw on WM_SYSCOLORCHANGE.
    PumpPending();
    for (FormWindow* form : AllForms()) {
        const layout::Window& design = form->Design();
        const COLORREF ground = GetSysColor(design.background ? COLOR_WINDOW : COLOR_BTNFACE);
        const COLORREF text = GetSysColor(design.background ? COLOR_WINDOWTEXT : COLOR_BTNTEXT);
        EXPECT_EQ(PixelAt(form->Handle(), 2, 2), ground) << design.name;
        for (const layout::Control& control : design.controls) {
            if (control.kind != layout::Kind::Label && control.kind != layout::Kind::RadioButton)
                continue;
            SCOPED_TRACE(std::string(design.name) + " " + std::string(control.name));
            HWND window = (*form)[control.name];
            // Labels and radio buttons both ask with WM_CTLCOLORSTATIC.
            const auto [brush, textColour] = AskedColours(*form, window, WM_CTLCOLORSTATIC);
            EXPECT_EQ(brush, ground);
            EXPECT_EQ(textColour, text);
            // Drawn, the text stands out: more than the ground in it.
            const std::set<COLORREF> drawn = DrawnColours(window);
            EXPECT_TRUE(drawn.count(ground) == 1);
            EXPECT_GE(drawn.size(), 2u);
        }
    }
}

TEST_F(Win32Windows, TextsReadOnADarkColourSetWithoutHighContrast) {
    // The interface dialog's radio buttons draw in the button text's colour
    // whatever the set, not the design's black on the button face.
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    ChooseMenu(Form1->Handle(), "Schnittstelle");
    ASSERT_TRUE(PumpUntil([] { return IsWindowVisible(Form2->Handle()) != FALSE; }));
    HighContrastColours contrast;
    ReplaceHighContrastQuery(nullptr);
    PumpPending();
    for (HWND radio : {Form2->RadioButton1, Form2->RadioButton2}) {
        const auto [brush, text] = AskedColours(*Form2, radio, WM_CTLCOLORSTATIC);
        EXPECT_EQ(brush, GetSysColor(COLOR_BTNFACE));
        EXPECT_EQ(text, GetSysColor(COLOR_BTNTEXT));
        EXPECT_NE(text, brush);
    }
}

// Keys typed as an operator types them, and what they must bring about.
struct AccessKeyCase : NamedCase {
    bool f10;           // F10, else Alt with the key
    UINT key;           // with Alt, or typed after F10
    UINT inMenu;        // typed once a menu is open; 0 for none
    const char* opens;  // "Parameter1", "Form2", "Form3", "Form4", "quit", "cancel", "download"
};

class Win32AccessKeys : public ::testing::TestWithParam<AccessKeyCase> {};

// The menus that opened from the main window, as it was told of them.
std::vector<HMENU> popupsOpened;

LRESULT CALLBACK RecordPopups(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                              DWORD_PTR) {
    if (message == WM_INITMENUPOPUP) popupsOpened.push_back(reinterpret_cast<HMENU>(wParam));
    return DefSubclassProc(window, message, wParam, lParam);
}

TEST_P(Win32AccessKeys, OpenAndPressWhatTheyName) {
    const AccessKeyCase& c = GetParam();
    BoardFixture folder;
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    StatusHistory status;
    DialogAnswerer answerer;
    FastTicker ticker;
    HMENU configuration = GetSubMenu(GetMenu(Form1->Handle()), 0);
    popupsOpened.clear();
    ASSERT_TRUE(SetWindowSubclass(Form1->Handle(), RecordPopups, 1, 0));
    struct Unhook {
        ~Unhook() { RemoveWindowSubclass(Form1->Handle(), RecordPopups, 1); }
    } unhook;
    const auto sawConfiguration = [configuration] {
        return std::find(popupsOpened.begin(), popupsOpened.end(), configuration) !=
               popupsOpened.end();
    };
    bool typedAfterF10 = false;
    MenuWatcher menu;
    menu.onLook = [&](HMENU open) {
        if (c.f10 && !typedAfterF10) {
            typedAfterF10 = true;
            TypeKey(c.key);
            return;
        }
        if (open == nullptr) return;
        if (c.inMenu != 0) {
            TypeKey(c.inMenu);
        } else {
            EndMenu();
        }
    };
    // Keys go to the foreground window: a window made a moment ago may not
    // be it yet under a window manager.
    SetForegroundWindow(Form1->Handle());
    ASSERT_TRUE(PumpUntil([] { return GetForegroundWindow() == Form1->Handle(); }, 5000));
    if (c.f10) {
        TypeKey(VK_F10);
    } else {
        TypeWithAlt(c.key);
    }
    const std::string opens = c.opens;
    if (opens == "Parameter1") {
        EXPECT_TRUE(PumpUntil(sawConfiguration, 5000));
    } else if (opens == "quit") {
        EXPECT_TRUE(PumpUntil([] { return QuitCode == 0; }, 5000));
    } else if (opens == "cancel") {
        EXPECT_TRUE(PumpUntil([] { return CancelRequested == 1; }, 5000));
    } else if (opens == "download") {
        EXPECT_TRUE(PumpUntil([&] { return !status.texts.empty() && !DownloadRunning(); }, 20000));
        ASSERT_FALSE(status.texts.empty());
        EXPECT_EQ(status.texts.front(), Shown(texts::SearchingController));
    } else {
        FormWindow* form = opens == "Form2"   ? static_cast<FormWindow*>(Form2)
                           : opens == "Form3" ? static_cast<FormWindow*>(Form3)
                                              : static_cast<FormWindow*>(Form4);
        EXPECT_TRUE(PumpUntil([form] { return IsWindowVisible(form->Handle()) != FALSE; }, 5000));
        if (opens == "Form2") {
            EXPECT_TRUE(sawConfiguration());
        }
    }
    if (opens != "download") {
        EXPECT_TRUE(status.texts.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Win32Windows, Win32AccessKeys,
    ::testing::Values(AccessKeyCase{"AltKOpensKonfiguration", false, 'K', 0, "Parameter1"},
                      AccessKeyCase{"F10ThenKOpensKonfiguration", true, 'K', 0, "Parameter1"},
                      AccessKeyCase{"AltKThenSOpensSchnittstelle", false, 'K', 'S', "Form2"},
                      AccessKeyCase{"AltHOpensHilfe", false, 'H', 0, "Form3"},
                      AccessKeyCase{"AltIOpensInfo", false, 'I', 0, "Form4"},
                      AccessKeyCase{"AltBEndsTheProgram", false, 'B', 0, "quit"},
                      AccessKeyCase{"AltAPressesAbbrechen", false, 'A', 0, "cancel"},
                      AccessKeyCase{"AltDStartsADownload", false, 'D', 0, "download"}),
    CaseName());

TEST_F(Win32Windows, StartsOnDownloadStartenAndTabFollowsTheDesign) {
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    ASSERT_EQ(GetFocus(), Form1->Button1);
    EXPECT_NE(GetWindowLongW(Form1->Button1, GWL_STYLE) & BS_DEFPUSHBUTTON, 0);
    const auto chain = layout::TabOrder(layout::MainWindow);
    for (std::size_t step = 1; step <= chain.size(); ++step) {
        PressKey(VK_TAB);
        PumpPending();
        EXPECT_EQ(GetFocus(), Form1->Control(chain[step % chain.size()]->name)) << "step " << step;
    }
}

TEST_F(Win32Windows, EnterInTheStatusFieldStartsNothing) {
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    StatusHistory status;
    // Were a download started, these would end it quickly.
    DialogAnswerer answerer;
    FastTicker ticker;
    PressKey(VK_TAB);
    PumpPending();
    ASSERT_EQ(GetFocus(), Form1->Edit1);
    // With the focus off it, "Download starten" looks no longer default.
    EXPECT_EQ(GetWindowLongW(Form1->Button1, GWL_STYLE) & BS_DEFPUSHBUTTON, 0);
    PressKey(VK_RETURN);
    PumpPending();
    EXPECT_TRUE(status.texts.empty());
    EXPECT_TRUE(answerer.seen.empty());
    EXPECT_EQ(GetFocus(), Form1->Edit1);
    // Back on the button (past "Abbrechen"), Enter starts the download.
    PressKey(VK_TAB);
    PressKey(VK_TAB, Form1->Edit1);
    PumpPending();
    ASSERT_EQ(GetFocus(), Form1->Button1);
    EXPECT_NE(GetWindowLongW(Form1->Button1, GWL_STYLE) & BS_DEFPUSHBUTTON, 0);
    PressKey(VK_RETURN);
    ASSERT_TRUE(PumpUntil([&] { return !status.texts.empty() && !DownloadRunning(); }, 20000));
    EXPECT_EQ(status.texts.front(), Shown(texts::SearchingController));
}

TEST_F(Win32Windows, EnterPressesTheFocusedButton) {
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    SetFocus(Form1->BitBtn1);
    PressKey(VK_RETURN);
    PumpPending();
    EXPECT_EQ(CancelRequested, 1);
    EXPECT_FALSE(DownloadRunning());
    EXPECT_EQ(TextOf(Form1->Edit1), L"");
}

TEST_F(Win32Windows, Timer1LowersCountdownOnceASecond) {
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    Countdown = 10;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([] { return Countdown <= 8; }, 5000));
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_GE(spent, std::chrono::milliseconds(1000));
    EXPECT_EQ(Countdown, 8);
}

// The download's processing of pending messages takes a look that found the
// queue empty a moment ago for its own (a look costs about 90 us under
// Wine): a click that came after that look still runs once the look is
// older than its validity, and one that came before a pause runs in the
// processing right after it, the pause having looked at its end.
TEST_F(Win32Windows, MessageProcessingRunsAClickThatCameAfterItsLastLook) {
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    Win32Platform platform(Form1->Edit1);
    PumpPending();
    platform.ProcessMessages();
    Click(Form1->BitBtn1);
    PauseUntil(std::chrono::steady_clock::now() + MessageLookValidity);
    platform.ProcessMessages();
    EXPECT_EQ(CancelRequested, 1);
}

TEST_F(Win32Windows, MessageProcessingAfterThePauseRunsAClickFromBeforeIt) {
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    Win32Platform platform(Form1->Edit1);
    PumpPending();
    platform.ProcessMessages();
    Click(Form1->BitBtn1);
    platform.Sleep(PauseAfterAcknowledgeMs);
    platform.ProcessMessages();
    EXPECT_EQ(CancelRequested, 1);
}

TEST_F(Win32Windows, AbbrechenWithoutDownloadOnlySetsTheFlags) {
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    PressKey(VK_ESCAPE);
    PumpPending();
    EXPECT_EQ(CancelRequested, 1);
    EXPECT_EQ(TransferFailed, 1);
    EXPECT_FALSE(DownloadRunning());
    EXPECT_EQ(TextOf(Form1->Edit1), L"");
}

struct InterfaceCase : NamedCase {
    const char* settingFile;  // nullptr: none
    int checkedAtStart;       // 1 or 2: which radio button the menu checks
    int choose;               // 0: none, 1 or 2: click that radio button
    const char* closeBy;      // "ok", "enter", "abbrechen", "esc", "closebox"
    int portNumber;           // afterwards
    std::string fileAfter;    // "-" for no file
};

class Win32InterfaceDialog : public ::testing::TestWithParam<InterfaceCase> {};

TEST_P(Win32InterfaceDialog, SetsThePortAtOnceAndSavesOnlyOnOk) {
    const InterfaceCase& c = GetParam();
    BoardFixture folder;
    if (c.settingFile != nullptr) folder.WriteFile("Velmora8.cfg", c.settingFile);
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    ChooseMenu(Form1->Handle(), "Schnittstelle");
    ASSERT_TRUE(PumpUntil([] { return IsWindowVisible(Form2->Handle()) != FALSE; }));
    EXPECT_EQ(Form2->Checked(Form2->RadioButton1), c.checkedAtStart == 1);
    EXPECT_EQ(Form2->Checked(Form2->RadioButton2), c.checkedAtStart == 2);
    // The dialog is modeless: the main window stays usable.
    EXPECT_TRUE(IsWindowEnabled(Form1->Handle()));

    if (c.choose != 0) {
        Click(c.choose == 1 ? Form2->RadioButton1 : Form2->RadioButton2);
        ASSERT_TRUE(PumpUntil([&] { return PortNumber == c.choose; }));
        EXPECT_EQ(Form2->Checked(Form2->RadioButton1), c.choose == 1);
        EXPECT_EQ(Form2->Checked(Form2->RadioButton2), c.choose == 2);
    }
    const std::string closeBy = c.closeBy;
    if (closeBy == "ok") {
        Click(Form2->BitBtn2);
    } else if (closeBy == "abbrechen") {
        Click(Form2->BitBtn1);
    } else if (closeBy == "closebox") {
        PostMessageW(Form2->Handle(), WM_CLOSE, 0, 0);
    } else {
        PressKey(closeBy == "esc" ? VK_ESCAPE : VK_RETURN, Form2->RadioButton1);
    }
    ASSERT_TRUE(PumpUntil([] { return IsWindowVisible(Form2->Handle()) == FALSE; }));
    EXPECT_EQ(PortNumber, c.portNumber);
    EXPECT_EQ(std::filesystem::exists("Velmora8.cfg") ? folder.ReadFile("Velmora8.cfg") : "-",
              c.fileAfter);
    EXPECT_NE(IsWindow(Form2->Handle()), FALSE);
}

INSTANTIATE_TEST_SUITE_P(
    Win32Windows, Win32InterfaceDialog,
    ::testing::Values(InterfaceCase{"Com2ThenAbbrechen", "1\r\n", 1, 2, "abbrechen", 2, "1\r\n"},
                      InterfaceCase{"Com1ThenOk", nullptr, 2, 1, "ok", 1, "1\r\n"},
                      InterfaceCase{"Com2ThenEnter", "1\r\n", 1, 2, "enter", 2, "2\r\n"},
                      InterfaceCase{"Com1ThenEsc", "2\r\n", 2, 1, "esc", 1, "2\r\n"},
                      InterfaceCase{"Com1ThenCloseBox", nullptr, 2, 1, "closebox", 1, "-"},
                      InterfaceCase{"OkUnchanged", "1\r\n", 1, 0, "ok", 1, "1\r\n"}),
    CaseName());

TEST_F(Win32Windows, InterfaceMenuChecksThePortInUseEachTime) {
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    PortNumber = 1;
    ChooseMenu(Form1->Handle(), "Schnittstelle");
    ASSERT_TRUE(PumpUntil([] { return IsWindowVisible(Form2->Handle()) != FALSE; }));
    EXPECT_TRUE(Form2->Checked(Form2->RadioButton1));
    Click(Form2->BitBtn1);
    ASSERT_TRUE(PumpUntil([] { return IsWindowVisible(Form2->Handle()) == FALSE; }));
    PortNumber = 2;
    ChooseMenu(Form1->Handle(), "Schnittstelle");
    ASSERT_TRUE(PumpUntil([] { return IsWindowVisible(Form2->Handle()) != FALSE; }));
    EXPECT_TRUE(Form2->Checked(Form2->RadioButton2));
    EXPECT_FALSE(Form2->Checked(Form2->RadioButton1));
}

TEST_F(Win32Windows, InterfaceDialogOpensWithTheFocusOnTheCheckedButton) {
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    // First opening on COM2, then COM1 after the dialog was left from a
    // button, then COM2 again.
    for (const int port : {2, 1, 2}) {
        SCOPED_TRACE("COM" + std::to_string(port));
        PortNumber = port;
        ChooseMenu(Form1->Handle(), "Schnittstelle");
        HWND checked = port == 1 ? Form2->RadioButton1 : Form2->RadioButton2;
        ASSERT_TRUE(PumpUntil([&] { return GetFocus() == checked; }, 5000));
        SetFocus(Form2->BitBtn1);
        Click(Form2->BitBtn1);
        ASSERT_TRUE(PumpUntil([] { return IsWindowVisible(Form2->Handle()) == FALSE; }));
    }
}

struct StaticWindowCase : NamedCase {
    const char* menu;
    bool help;
};

class Win32StaticWindow : public ::testing::TestWithParam<StaticWindowCase> {};

TEST_P(Win32StaticWindow, OpensOnceComesForwardAndOkHidesIt) {
    BoardFixture folder;
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    FormWindow& form = GetParam().help ? static_cast<FormWindow&>(*Form3) : *Form4;
    ChooseMenu(Form1->Handle(), GetParam().menu);
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == form.Handle(); }));
    EXPECT_TRUE(IsWindowEnabled(Form1->Handle()));
    // Back to the main window, then the same menu item again: the one window
    // comes forward.
    Form1->ShowMain();
    ASSERT_TRUE(PumpUntil([] { return GetForegroundWindow() == Form1->Handle(); }));
    ChooseMenu(Form1->Handle(), GetParam().menu);
    ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == form.Handle(); }));
    wchar_t className[16] = {};
    GetClassNameW(form.Handle(), className, 16);
    EXPECT_EQ(FindWindowExW(nullptr, form.Handle(), className, nullptr), nullptr);

    // Esc does nothing here; Enter presses OK.
    PressKey(VK_ESCAPE, form.Handle());
    PumpPending();
    EXPECT_TRUE(IsWindowVisible(form.Handle()));
    PressKey(VK_RETURN, form.Handle());
    ASSERT_TRUE(PumpUntil([&] { return IsWindowVisible(form.Handle()) == FALSE; }));
}

INSTANTIATE_TEST_SUITE_P(Win32Windows, Win32StaticWindow,
                         ::testing::Values(StaticWindowCase{"Hilfe", formtexts::Help, true},
                                           StaticWindowCase{"Info", formtexts::Info, false}),
                         CaseName());

TEST_F(Win32Windows, BeendenEndsTheLoop) {
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    ChooseMenu(Form1->Handle(), formtexts::Quit);
    ASSERT_TRUE(PumpUntil([] { return QuitCode != -1; }));
    EXPECT_EQ(QuitCode, 0);
    EXPECT_FALSE(IsWindowVisible(Form1->Handle()));
}

TEST_F(Win32Windows, EscapingExceptionsShowTheBoxAndGiveOne) {
    for (const bool standard : {true, false}) {
        SCOPED_TRACE(standard ? "std::exception" : "other");
        DialogAnswerer answerer;
        const int result =
            ShowingExceptions(standard ? +[]() -> int { throw std::runtime_error("kaputt"); }
                                       : +[]() -> int { throw 42; });
        EXPECT_EQ(result, 1);
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen.front().title, Shown(formtexts::ApplicationTitle));
        EXPECT_EQ(answerer.seen.front().icon, "error");
        EXPECT_EQ(answerer.seen.front().text, standard ? L"kaputt" : L"");
        // No window exists yet to own it.
        EXPECT_EQ(answerer.seen.front().owner, nullptr);
    }
}

namespace {

// A window of the forms' kind whose handler throws, as a fault in one would.
class ThrowingForm final : public FormWindow {
public:
    explicit ThrowingForm(bool standard)
        : FormWindow("TThrowingForm", layout::InfoWindow), standard_(standard) {}

protected:
    void Clicked(std::string_view) override {
        if (standard_) throw std::runtime_error("kaputt im Handler");
        throw 7;
    }

private:
    bool standard_;
};

}  // namespace

TEST_F(Win32Windows, ExceptionFromAHandlerEndsTheLoopWithTheBox) {
    for (const bool standard : {true, false}) {
        SCOPED_TRACE(standard ? "std::exception" : "other");
        ThrowingForm form(standard);
        form.Show();
        DialogAnswerer answerer;
        Click(form["BitBtn1"]);
        const int result = ShowingExceptions(+[] { return RunMessageLoop(); });
        EXPECT_EQ(result, 1);
        ASSERT_EQ(answerer.seen.size(), 1u);
        EXPECT_EQ(answerer.seen.front().title, Shown(formtexts::ApplicationTitle));
        EXPECT_EQ(answerer.seen.front().icon, "error");
        EXPECT_EQ(answerer.seen.front().text, standard ? L"kaputt im Handler" : L"");
        ShutdownRequested = 0;
    }
}
