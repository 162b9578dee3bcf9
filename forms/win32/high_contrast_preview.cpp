// Not part of the program: ZANDRIVOLT.exe's four windows as an operator with
// a dark high-contrast colour set sees them, for the README's pictures
// (scripts/wine-session.sh screenshots). Wine cannot switch high contrast on,
// so this program says it is on and sets the colour set itself, opens the
// other three windows from the menu's handlers and runs the program until
// the main window closes; the colours are put back then.
#include <windows.h>

#include <array>

#include "qv27main.h"
#include "system_colours.h"

namespace {

// Windows' "High Contrast Black": white text on black, yellow for what is
// chosen.
constexpr std::array<int, 10> Elements{
    COLOR_WINDOW,  COLOR_WINDOWTEXT, COLOR_BTNFACE,   COLOR_BTNTEXT,       COLOR_MENU,
    COLOR_MENUBAR, COLOR_MENUTEXT,   COLOR_HIGHLIGHT, COLOR_HIGHLIGHTTEXT, COLOR_MENUHILIGHT};
constexpr std::array<COLORREF, 10> HighContrastBlack{
    RGB(0, 0, 0), RGB(255, 255, 255), RGB(0, 0, 0),      RGB(255, 255, 255), RGB(0, 0, 0),
    RGB(0, 0, 0), RGB(255, 255, 255), RGB(26, 235, 255), RGB(0, 0, 0),       RGB(26, 235, 255)};

bool On() { return true; }

void CALLBACK OpenTheOthers(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    Form1->Schnittstelle1Click();
    Form1->Hilfe1Click();
    Form1->Info1Click();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    std::array<COLORREF, Elements.size()> before{};
    for (std::size_t i = 0; i < Elements.size(); ++i) before[i] = GetSysColor(Elements[i]);
    ReplaceHighContrastQuery(On);
    SetSysColors(static_cast<int>(Elements.size()), Elements.data(), HighContrastBlack.data());
    SetTimer(nullptr, 0, 500, OpenTheOthers);
    const int result = RunApplication();
    SetSysColors(static_cast<int>(Elements.size()), Elements.data(), before.data());
    return result;
}
