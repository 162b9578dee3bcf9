// --verbose: every byte the serial link sends and receives, one line a
// chunk on standard error, as C would write the bytes in a string literal,
// so that a trace of a binary reply stays one line of plain text.
#pragma once

#include <string>
#include <string_view>

// `12.345 > ":10000000...\r\n"`: the seconds since the program's start,
// '>' for sent or '<' for received, and the bytes in double quotes, with
// '"' and '\' escaped by a backslash, CR and LF as \r and \n, and any other
// control character or byte from 0x7F on as \xNN (upper-case hex).
std::string TraceLine(double seconds, char direction, std::string_view bytes);
