// Conversion of the tool's code page 1252 texts for front ends that show
// Unicode. The engine itself only ever handles the bytes.
#pragma once

#include <string>
#include <string_view>

// Each byte becomes its code page 1252 character in UTF-8. The five bytes the
// code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D) map to the C1
// control characters of the same value, so that no byte is lost.
std::string Cp1252ToUtf8(std::string_view text);

// The same characters as UTF-16 code units, one for each byte, for the wide
// API of Windows.
std::u16string Cp1252ToUtf16(std::string_view text);
