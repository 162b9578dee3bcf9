#include "qv27main.h"

#include <commctrl.h>

#include <stdexcept>

#include "ComMenue.h"
#include "application.h"
#include "download.h"
#include "port_setting.h"
#include "qv27info.h"
#include "qvHilfe.h"

TForm1* Form1 = nullptr;

TForm1::TForm1()
    : FormWindow("TForm1", layout::MainWindow),
      Button1(Control("Button1")),
      Edit1(Control("Edit1")),
      BitBtn1(Control("BitBtn1")),
      MainMenu1(GetMenu(Handle())),
      platform_(Edit1) {
    if (SetTimer(Handle(), Timer1, layout::TickMs, nullptr) == 0)
        throw std::runtime_error("cannot start Timer1");
    LoadPortSetting();
}

TForm1::~TForm1() { KillTimer(Handle(), Timer1); }

void TForm1::ShowMain() {
    ShowWindow(Handle(), SW_SHOWNORMAL);
    SetForegroundWindow(Handle());
    SetFocus(Control(layout::TabOrder(layout::MainWindow).front()->name));
}

void TForm1::Clicked(std::string_view name) {
    if (name == "Button1") {
        Button1Click();
    } else if (name == "BitBtn1") {
        BitBtn1Click();
    } else if (name == "Schnittstelle1") {
        Schnittstelle1Click();
    } else if (name == "Hilfe1") {
        Hilfe1Click();
    } else if (name == "Info1") {
        Info1Click();
    } else if (name == "Beenden1") {
        Beenden1Click();
    }
}

bool TForm1::Message(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
    if (message == WM_TIMER && wParam == Timer1) {
        Timer1Timer();
        result = 0;
        return true;
    }
    return false;
}

void TForm1::Button1Click() {
    // A click while a download runs returns at once inside the engine.
    ::Button1Click(platform_);
    // The download's last text (a field cleared after a failed search) has
    // no pause or box after it to draw it.
    platform_.ShowStatus();
    if (closing_.DownloadReturned()) Close();
}

void TForm1::BitBtn1Click() { RequestCancel(); }

void TForm1::Timer1Timer() { CountdownTick(); }

void TForm1::Schnittstelle1Click() {
    Form2->Check(PortNumber == 1 ? Form2->RadioButton1 : Form2->RadioButton2);
    Form2->Show();
}

void TForm1::Hilfe1Click() { Form3->Show(); }

void TForm1::Info1Click() { Form4->Show(); }

void TForm1::Beenden1Click() { CloseRequested(); }

void TForm1::CloseRequested() {
    if (closing_.CloseRequested()) Close();
}

void TForm1::Close() {
    // Closing the main window ends the application.
    Hide();
    PostQuitMessage(0);
}

namespace {

int Run() {
    // The bitmap buttons' glyphs beside their captions need the common
    // controls of version 6, which the manifest asks for.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    // A handler's exception ends the loop; a download running in a nested
    // loop ends at its next pass.
    OnEscapedException(RequestShutdown);
    struct Forms {
        ~Forms() { DestroyForms(); }
    } forms;
    CreateForms();
    Form1->ShowMain();
    return RunMessageLoop();
}

}  // namespace

int RunApplication() { return ShowingExceptions(Run); }
