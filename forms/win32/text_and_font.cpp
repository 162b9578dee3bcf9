/*
 * Supplies what a form's layout needs: UTF-16 text, a font per density, the window's density and
 * measured text sizes. FormWindow::ApplyDpi sets and measures labels in the same DesignedFont.
 */
#include "text_and_font.h"

#include <map>

#include "cp1252.h"
#include "form_layout.h"

std::wstring WideText(std::string_view cp1252) {
    const std::u16string text = Cp1252ToUtf16(cp1252);
    return std::wstring(text.begin(), text.end());
}

HFONT DesignedFont(int dpi) {
    static std::map<int, HFONT> fonts;
    // One font per density is kept and shared, so callers must not delete it. After a failed
    // creation the entry stays null and the next call tries again.
    HFONT& font = fonts[dpi];
    if (font == nullptr)
        font = CreateFontW(
            layout::Scaled(layout::FontHeight, dpi), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
            DEFAULT_PITCH | FF_SWISS,
            WideText(dpi == layout::DesignDpi ? layout::FontFamily : layout::ScaledFontFamily)
                .c_str());
    return font;
}

// GetDpiForWindow is there from Windows 10 (1607) on; before, every window
// has the system's density, the screen's logical pixels per inch.
int WindowDpi(HWND window) {
    using GetDpiForWindowCall = UINT(WINAPI*)(HWND);
    // Looked up at run time, because a direct import would keep the program from starting where
    // user32 lacks the function.
    static const auto getDpiForWindow =
        reinterpret_cast<GetDpiForWindowCall>(reinterpret_cast<void*>(
            GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow != nullptr && window != nullptr) {
        const UINT dpi = getDpiForWindow(window);
        if (dpi != 0) return static_cast<int>(dpi);
    }
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : layout::DesignDpi;
}

SIZE TextExtent(const std::wstring& text, HFONT font) {
    SIZE size{0, 0};
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    // The extent leaves out ink that overhangs the first and last glyph's cells: with abcA -2 and
    // abcC -1, a width of 50 becomes 53. Where no ABC widths are available, the plain extent
    // stands.
    if (!text.empty()) {
        ABC first{}, last{};
        if (GetCharABCWidthsW(dc, text.front(), text.front(), &first) && first.abcA < 0)
            size.cx -= first.abcA;
        if (GetCharABCWidthsW(dc, text.back(), text.back(), &last) && last.abcC < 0)
            size.cx -= last.abcC;
    }
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return size;
}
