/*
 * Each HighContrastOn call asks the function in query afresh, so a changed setting or a
 * replacement counts from the next call on.
 */
#include "system_colours.h"

#include <windows.h>

namespace {

bool SystemHighContrast() {
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    // A failed call counts as high contrast off.
    return SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
           (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

HighContrastQuery query = SystemHighContrast;

}  // namespace

bool HighContrastOn() { return query(); }

HighContrastQuery ReplaceHighContrastQuery(HighContrastQuery replacement) {
    const HighContrastQuery previous = query;
    query = replacement != nullptr ? replacement : SystemHighContrast;
    return previous;
}
