// How the loader's texts reach the terminal: its own (German, code page
// 1252) converted, and outside bytes made harmless for the two places they
// are shown, the terminal and a JSON string. Names from the system (a process's name, a
// device's description or serial), options, file names and tags may carry
// anything; a terminal must never get a control character or a broken
// UTF-8 sequence from them (an escape sequence can set the window's title
// or clear the screen), and a JSON reader must get every byte back apart.
// Both forms write a byte that is no UTF-8 as the four characters \xFF.
#pragma once

#include <string>
#include <string_view>

// A text of the tool as the loader shows it: UTF-8, the sentence breaks of
// the dialogs as line ends, no blank lines around it.
std::string DisplayText(std::string_view cp1252);

// For the terminal: valid UTF-8 is kept except for control characters,
// which become \e (escape), \n, \r, \t or \xNN (C0 and DEL) and \uNNNN
// (the C1 controls, and the marks that turn or break lines: U+2028, U+2029,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069); every byte that is
// no part of valid UTF-8 becomes \xNN. Hex digits are upper case.
std::string Escaped(std::string_view bytes);

// For a JSON string (before the JSON writer's own escapes): valid UTF-8 is
// kept as it is, each byte that is no part of it becomes \xNN, and a
// backslash that would read as the start of such an escape (\x and two hex
// digits follow) becomes \x5C. So two different byte strings never become
// the same string, and JsonBytes gives back the bytes.
std::string JsonSafe(std::string_view bytes);

// The bytes JsonSafe was given.
std::string JsonBytes(std::string_view safe);

// True when the bytes are valid UTF-8 (no overlong form, no surrogate, at
// most U+10FFFF).
bool IsValidUtf8(std::string_view bytes);
