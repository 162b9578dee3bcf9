// Text as the wide-character calls of Windows take it (CreateFileW,
// CreateProcessW, WriteConsoleW), from bytes in a given code page: CP_ACP for
// a name as the command line or the windows gave it, CP_UTF8 for the
// loader's own output. Windows only.
#pragma once

#include <string>
#include <string_view>

// The text converted; empty when it is empty or the system cannot convert it.
// Bytes that are no text of the code page become the system's replacement.
std::wstring WideText(std::string_view text, unsigned codePage);
