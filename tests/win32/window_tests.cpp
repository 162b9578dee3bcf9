// The four Win32 windows without a download: their texts read back through
// the wide API byte for byte, their geometry as the window manager placed
// them, the designed font, the focus and tab order, Timer1, the interface
// dialog's cases, the help and info windows, "Beenden", and the box for an
// exception that escapes.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "ComMenue.h"
#include "board_fixture.h"
#include "download.h"
#include "form_layout.h"
#include "form_texts.h"
#include "form_window.h"
#include "port_setting.h"
#include "qv27info.h"
#include "qv27main.h"
#include "qvHilfe.h"
#include "window_support.h"

namespace {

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
    for (FormWindow* form : AllForms()) {
        const layout::Window& design = form->Design();
        SCOPED_TRACE(std::string(design.name));
        EXPECT_EQ(TextOf(form->Handle()), Shown(design.caption));
        for (const layout::Control& control : design.controls) {
            SCOPED_TRACE(std::string(control.name));
            EXPECT_EQ(TextOf((*form)[control.name]), Shown(layout::ShownText(control)));
        }
    }
    std::vector<std::wstring> captions;
    MenuCaptions(GetMenu(Form1->Handle()), captions);
    std::vector<std::wstring> designed;
    for (const layout::MenuItem& item : layout::MainWindow.menu)
        designed.push_back(Shown(item.caption));
    EXPECT_EQ(captions, designed);
    // The task-bar button reads the application's title.
    EXPECT_EQ(GetWindow(Form1->Handle(), GW_OWNER), ApplicationWindow());
    EXPECT_EQ(TextOf(ApplicationWindow()), Shown(formtexts::ApplicationTitle));
}

TEST_F(Win32Windows, GeometryFontAndFrameAsDesigned) {
    FormsUnderTest forms;
    for (FormWindow* form : AllForms()) {
        const layout::Window& design = form->Design();
        SCOPED_TRACE(std::string(design.name));
        form->Show();
        PumpUntil([form] { return IsWindowVisible(form->Handle()) != FALSE; });
        const RECT outer = PlacedRect(form->Handle());
        EXPECT_EQ(outer.left, design.outer.left);
        EXPECT_EQ(outer.top, design.outer.top);
        EXPECT_EQ(outer.right - outer.left, design.outer.width);
        EXPECT_EQ(outer.bottom - outer.top, design.outer.height);
        const LONG style = GetWindowLongW(form->Handle(), GWL_STYLE);
        EXPECT_EQ(style & WS_OVERLAPPEDWINDOW, WS_OVERLAPPEDWINDOW);
        EXPECT_EQ(GetWindowLongW(form->Handle(), GWL_EXSTYLE) & WS_EX_TOPMOST, 0);

        // Controls keep their places when the window grows.
        for (const bool grown : {false, true}) {
            if (grown)
                SetWindowPos(form->Handle(), nullptr, 0, 0, design.outer.width + 150,
                             design.outer.height + 120, SWP_NOMOVE | SWP_NOZORDER);
            for (const layout::Control& control : design.controls) {
                SCOPED_TRACE(std::string(control.name) + (grown ? " grown" : ""));
                HWND window = (*form)[control.name];
                const RECT rect = PlacedRect(window);
                EXPECT_EQ(rect.left, control.rect.left);
                EXPECT_EQ(rect.top, control.rect.top);
                if (control.rect.width > 0) {
                    EXPECT_EQ(rect.right - rect.left, control.rect.width);
                    EXPECT_EQ(rect.bottom - rect.top, control.rect.height);
                } else {
                    EXPECT_GT(rect.right - rect.left, 0);
                }
                if (control.kind == layout::Kind::BitBtnOk ||
                    control.kind == layout::Kind::BitBtnCancel) {
                    // The bitmap buttons' glyph beside the caption.
                    EXPECT_NE(SendMessageW(window, BM_GETIMAGE, IMAGE_ICON, 0), 0);
                }
                LONG height = 0;
                const auto font = reinterpret_cast<HFONT>(SendMessageW(window, WM_GETFONT, 0, 0));
                EXPECT_EQ(FaceOf(font, height), Shown(layout::FontFamily));
                EXPECT_EQ(height, layout::FontHeight);
            }
        }
    }
}

TEST_F(Win32Windows, BackgroundsAsDesigned) {
    FormsUnderTest forms;
    Form2->Show();
    Form3->Show();
    Form4->Show();
    PumpUntil([] { return IsWindowVisible(Form4->Handle()) != FALSE; });
    EXPECT_EQ(PixelAt(Form3->Handle(), 4, 4), RGB(255, 255, 0));
    EXPECT_EQ(PixelAt(Form4->Handle(), 4, 4), RGB(192, 192, 192));
    EXPECT_EQ(PixelAt(Form1->Handle(), 4, 4), GetSysColor(COLOR_BTNFACE));
    EXPECT_EQ(PixelAt(Form2->Handle(), 4, 4), GetSysColor(COLOR_BTNFACE));
}

TEST_F(Win32Windows, StartsOnDownloadStartenAndTabFollowsTheDesign) {
    FormsUnderTest forms;
    ASSERT_EQ(GetFocus(), Form1->Button1);
    EXPECT_NE(GetWindowLongW(Form1->Button1, GWL_STYLE) & BS_DEFPUSHBUTTON, 0);
    const auto chain = layout::TabOrder(layout::MainWindow);
    for (std::size_t step = 1; step <= chain.size(); ++step) {
        PressKey(VK_TAB);
        PumpPending();
        EXPECT_EQ(GetFocus(), Form1->Control(chain[step % chain.size()]->name)) << "step " << step;
    }
}

TEST_F(Win32Windows, EnterPressesTheFocusedButton) {
    FormsUnderTest forms;
    SetFocus(Form1->BitBtn1);
    PressKey(VK_RETURN);
    PumpPending();
    EXPECT_EQ(CancelRequested, 1);
    EXPECT_FALSE(DownloadRunning());
    EXPECT_EQ(TextOf(Form1->Edit1), L"");
}

TEST_F(Win32Windows, Timer1LowersCountdownOnceASecond) {
    FormsUnderTest forms;
    Countdown = 10;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([] { return Countdown <= 8; }, 5000));
    const auto spent = std::chrono::steady_clock::now() - start;
    EXPECT_GE(spent, std::chrono::milliseconds(1000));
    EXPECT_EQ(Countdown, 8);
}

TEST_F(Win32Windows, AbbrechenWithoutDownloadOnlySetsTheFlags) {
    FormsUnderTest forms;
    PressKey(VK_ESCAPE);
    PumpPending();
    EXPECT_EQ(CancelRequested, 1);
    EXPECT_EQ(TransferFailed, 1);
    EXPECT_FALSE(DownloadRunning());
    EXPECT_EQ(TextOf(Form1->Edit1), L"");
}

struct InterfaceCase {
    const char* name;
    const char* settingFile;  // nullptr: none
    int checkedAtStart;       // 1 or 2: which radio button the menu checks
    int choose;               // 0: none, 1 or 2: click that radio button
    const char* closeBy;      // "ok", "enter", "abbrechen", "esc", "closebox"
    int portNumber;           // afterwards
    std::string fileAfter;    // "-" for no file
};

void PrintTo(const InterfaceCase& c, std::ostream* out) { *out << c.name; }

class Win32InterfaceDialog : public ::testing::TestWithParam<InterfaceCase> {};

TEST_P(Win32InterfaceDialog, SetsThePortAtOnceAndSavesOnlyOnOk) {
    const InterfaceCase& c = GetParam();
    BoardFixture folder;
    if (c.settingFile != nullptr) folder.WriteFile("Velmora8.cfg", c.settingFile);
    FormsUnderTest forms;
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
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(Win32Windows, InterfaceMenuChecksThePortInUseEachTime) {
    FormsUnderTest forms;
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

struct StaticWindowCase {
    const char* name;
    const char* menu;
    bool help;
};

void PrintTo(const StaticWindowCase& c, std::ostream* out) { *out << c.name; }

class Win32StaticWindow : public ::testing::TestWithParam<StaticWindowCase> {};

TEST_P(Win32StaticWindow, OpensOnceComesForwardAndOkHidesIt) {
    BoardFixture folder;
    FormsUnderTest forms;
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
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(Win32Windows, BeendenEndsTheLoop) {
    FormsUnderTest forms;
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
