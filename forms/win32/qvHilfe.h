// The help window Form3: the operator's procedure for a firmware download in
// eleven labels on yellow, and OK (Enter) to hide it. Shown modelessly.
#pragma once

#include "form_window.h"

class TForm3 final : public FormWindow {
public:
    TForm3();

    HWND BitBtn1;

    void BitBtn1Click();

protected:
    void Clicked(std::string_view name) override;
};

extern TForm3* Form3;
