// What the loader writes to standard output and standard error goes through
// one queue that a thread of its own writes out, in order, so that the
// serial side never waits for a terminal stopped with Ctrl-S or a reader of
// --json that stalls. A live line is only the newest state: one still
// waiting when a newer comes is dropped. Everything else (events, outcomes,
// messages, traces) is kept, however long the stream takes; when more than
// OutputBound bytes of it wait, the output has stopped being read and the
// queue cancels the work as a signal does (OutputStalled tells why), rather
// than grow without end or hold the line. A stream whose reader has gone
// (EPIPE) takes nothing more; the work goes on.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

// Bytes of kept output that may wait before the work is cancelled.
inline constexpr std::size_t OutputBound = std::size_t{256} << 10;

// Writes UTF-8 text to the stream (stdout or stderr) through the queue,
// whose thread writes it in the terminal's encoding (os/terminal.h's
// WriteTextNow), starting with the first call: it is kept however long
// the stream takes.
void WriteText(std::FILE* stream, std::string_view utf8);
// The same for a redraw of the live lines, which a newer one replaces while
// it waits.
void WriteLiveText(std::FILE* stream, std::string_view utf8);

// True once kept output passed OutputBound and the work was cancelled.
bool OutputStalled();

// Waits until everything queued is written, a stream's reader has gone, or
// a cancel signal comes after the wait began (a terminal left stopped holds
// the end no longer than the operator wants). False when output was left
// unwritten: the caller then ends the process without the C library's exit,
// which would wait for the stream too.
bool FlushOutput();
