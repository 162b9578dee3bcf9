// Texts and fonts on the wide API: the conversion of the tool's code page
// 1252 texts (the one place that does it), the designed font, the density a
// window is shown at and the room a text takes.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

// The code page 1252 bytes as a wide string, character for character.
std::wstring WideText(std::string_view cp1252);

// At 96 dpi the designed "MS Sans Serif", height -11; at any other density
// "Microsoft Sans Serif" at that height scaled to dpi. Shared by every window
// and control of that density.
HFONT DesignedFont(int dpi);

// The density a window is shown at: its screen's, or the system's on a
// Windows too old to tell them apart.
int WindowDpi(HWND window);

// The room a one-line text takes in font: its extent, widened by what the
// first glyph reaches left of its origin and the last right of its advance.
SIZE TextExtent(const std::wstring& text, HFONT font);
