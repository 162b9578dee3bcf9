/*
 * Turns clicks, which arrive as control names, into the port choice: a radio button sets
 * PortNumber at once, and only BitBtn2 saves the choice before hiding the dialog.
 */
#include "ComMenue.h"

#include "port_setting.h"

TForm2* Form2 = nullptr;

TForm2::TForm2()
    : FormWindow("TForm2", layout::InterfaceDialog),
      RadioButton1(Control("RadioButton1")),
      RadioButton2(Control("RadioButton2")),
      BitBtn1(Control("BitBtn1")),
      BitBtn2(Control("BitBtn2")) {}

void TForm2::Clicked(std::string_view name) {
    if (name == "RadioButton1") {
        RadioButton1Click();
    } else if (name == "RadioButton2") {
        RadioButton2Click();
    } else if (name == "BitBtn1") {
        BitBtn1Click();
    } else if (name == "BitBtn2") {
        BitBtn2Click();
    }
}

// With neither button checked, the focus falls to RadioButton1.
HWND TForm2::FocusOnOpening() const { return Checked(RadioButton2) ? RadioButton2 : RadioButton1; }

bool TForm2::Checked(HWND radioButton) const {
    return SendMessageW(radioButton, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// BM_SETCHECK sends no click notification, so the handler is called by hand; with port 1 checked,
// Check(RadioButton2) clears the first button, sets the second and leaves PortNumber at 2.
void TForm2::Check(HWND radioButton) {
    if (Checked(radioButton)) return;
    HWND other = radioButton == RadioButton1 ? RadioButton2 : RadioButton1;
    SendMessageW(other, BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageW(radioButton, BM_SETCHECK, BST_CHECKED, 0);
    if (radioButton == RadioButton1) {
        RadioButton1Click();
    } else {
        RadioButton2Click();
    }
}

void TForm2::RadioButton1Click() { PortNumber = 1; }

void TForm2::RadioButton2Click() { PortNumber = 2; }

// PortNumber is not put back: a change from 1 to 2 stays in effect, just unsaved.
void TForm2::BitBtn1Click() { Hide(); }

void TForm2::BitBtn2Click() {
    // A save that fails is not reported; the dialog closes all the same.
    SavePortSetting(Checked(RadioButton1) ? 1 : 2);
    Hide();
}
