// The terminal the loader writes to: whether a stream is one, its width,
// and the write of UTF-8 text in its encoding, which the output queue's
// thread makes (report/output_queue.h queues all the loader writes). One
// file per system implements it; the build picks the file.
#pragma once

#include <cstdio>
#include <string_view>

// Readies the terminal for the live progress lines (on Windows the console's
// handling of the cursor sequences they use).
void PrepareTerminal();

// True when the stream is a terminal (a console on Windows).
bool IsTerminal(std::FILE* stream);

// Writes UTF-8 text to the stream at once, in the terminal's encoding (as
// it is when the stream is no terminal, or the terminal takes UTF-8); false
// when the stream takes nothing any more (its reader gone, the terminal
// hung up). Only the output queue's thread calls it.
bool WriteTextNow(std::FILE* stream, std::string_view utf8);

// The terminal's width in columns now (Windows: the console's), 0 when unknown.
int TerminalColumns(std::FILE* stream);
