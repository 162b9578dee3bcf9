// The interface dialog Form2: two radio buttons choose COM1 or COM2, and the
// choice takes effect in PortNumber at once; OK (Enter) also stores it in the
// setting file, "Abbrechen" (Esc, the close box) only hides the dialog. The
// main window's "Schnittstelle" shows it modelessly, with the focus on the
// radio button it checked.
#pragma once

#include "form_window.h"

class TForm2 final : public FormWindow {
public:
    TForm2();

    HWND RadioButton1;
    HWND RadioButton2;
    HWND BitBtn1;
    HWND BitBtn2;

    void RadioButton1Click();
    void RadioButton2Click();
    void BitBtn1Click();
    void BitBtn2Click();

    // Checks one of the two radio buttons by code, unchecking the other;
    // when that changes its state, its click handler runs.
    void Check(HWND radioButton);
    bool Checked(HWND radioButton) const;

protected:
    void Clicked(std::string_view name) override;
    // The checked radio button, each time the dialog opens.
    HWND FocusOnOpening() const override;
};

extern TForm2* Form2;
