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
// the stream is no terminal, or the terminal takes UTF-8), through the
// output queue (output_queue.h): it is kept however long the stream takes.
void WriteText(std::FILE* stream, std::string_view utf8);
// The same for a redraw of the live lines, which a newer one replaces while
// it waits.
void WriteLiveText(std::FILE* stream, std::string_view utf8);

// Writes at once, on the queue's thread; false when the stream takes
// nothing any more (its reader gone, the terminal hung up).
bool WriteTextNow(std::FILE* stream, std::string_view utf8);

// The terminal's width in columns now (Windows: the console's), 0 when unknown.
int TerminalColumns(std::FILE* stream);
