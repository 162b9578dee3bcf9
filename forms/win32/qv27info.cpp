/*
 * Clicking BitBtn1 only hides the window, so Form4 stays ready to be shown again.
 */
#include "qv27info.h"

TForm4* Form4 = nullptr;

TForm4::TForm4() : FormWindow("TForm4", layout::InfoWindow), BitBtn1(Control("BitBtn1")) {}

void TForm4::Clicked(std::string_view name) {
    if (name == "BitBtn1") BitBtn1Click();
}

void TForm4::BitBtn1Click() { Hide(); }
