/*
 * Converts in two calls, the first only measuring the result.
 */
#include "wide_text_win32.h"

#include <windows.h>

std::wstring WideText(std::string_view text, unsigned codePage) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    // With the size given explicitly, length counts no terminating zero.
    const int length = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), length);
    return wide;
}
