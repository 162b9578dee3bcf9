// The info window Form4: the program, its version and its maker on silver,
// and OK (Enter) to hide it. Shown modelessly.
#pragma once

#include "form_window.h"

class TForm4 final : public FormWindow {
public:
    TForm4();

    HWND BitBtn1;

    void BitBtn1Click();

protected:
    void Clicked(std::string_view name) override;
};

extern TForm4* Form4;
