/*
 * A click arrives by name in Clicked, and BitBtn1 hides the window without destroying it.
 */
#include "qvHilfe.h"

TForm3* Form3 = nullptr;

TForm3::TForm3() : FormWindow("TForm3", layout::HelpWindow), BitBtn1(Control("BitBtn1")) {}

void TForm3::Clicked(std::string_view name) {
    if (name == "BitBtn1") BitBtn1Click();
}

void TForm3::BitBtn1Click() { Hide(); }
