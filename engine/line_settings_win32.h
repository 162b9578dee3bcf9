// What the Windows serial link asks a port's driver for when it opens it,
// worked out from what the driver reported, without touching a port: the
// line settings (the device control block) and the time-outs. The link
// reads both from the port, keeps them to put back at close, and writes
// what these return.
#pragma once

#include <windows.h>

// How long one write call may wait for the driver to take its bytes. At
// 9600 baud a queue drains by about a kilobyte a second, and no line is
// longer than 49 bytes; a driver that takes nothing for this long is not
// sending (a driver left with hardware flow control on a three-wire cable
// never takes a byte).
inline constexpr DWORD WriteStallMs = 2000;

// The reported block with BaudRate 9600, ByteSize 8, Parity NOPARITY,
// StopBits ONESTOPBIT, fBinary 1, and DTR and RTS raised while the port is
// open (DTR_CONTROL_ENABLE, RTS_CONTROL_ENABLE). Every other field as the
// driver reported it: flow control (fOutxCtsFlow, fOutxDsrFlow, fOutX,
// fInX), parity checking, the special characters, fAbortOnError.
DCB LinkLineSettings(const DCB& reported);

// The reported time-outs with every write call bounded by WriteStallMs in
// all (no part per byte). The read time-outs stay as reported: a poll asks
// only for bytes already queued, so it returns at once whatever they are.
COMMTIMEOUTS LinkTimeouts(const COMMTIMEOUTS& reported);
