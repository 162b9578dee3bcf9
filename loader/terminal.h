// The terminal the loader writes to: whether a stream is one, its width,
// and the German texts in its encoding. One file per system implements it;
// the build picks the file.
#pragma once

#include <cstdio>
#include <string_view>

// Readies the terminal for the live progress lines (on Windows the console's
// handling of the cursor sequences they use).
void PrepareTerminal();

// True when the stream is a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

// Writes UTF-8 text to the stream in the terminal's encoding (as it is when
// the stream is no terminal, or the terminal takes UTF-8).
void WriteText(std::FILE* stream, std::string_view utf8);

// The terminal's width in columns now (Windows: the console's), 0 when unknown.
int TerminalColumns(std::FILE* stream);
