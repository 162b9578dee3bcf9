// Low latency for USB serial adapters, on Linux (the Windows link makes no
// such request; an FTDI adapter's latency is a setting of its driver there).
// An adapter such as a common FTDI one holds received bytes for its latency
// timer (16 ms by default) before it passes them on; the board's one-byte
// reply to each line then waits that long. On open the Linux link asks the
// driver for low latency, and on close it puts back the flags the driver
// had. A driver that refuses (an on-board UART without the flag, a
// pseudo-terminal) keeps its own: the port works as before, only slower on
// an adapter. Nothing here ever fails an open. The driver calls go through
// serial_latency_calls_linux.h.
//
// The last request is kept as module state, so that what was asked of the
// driver, what it answered and what was undone can be looked at.
#pragma once

#include "port_handle.h"

// What each outcome of a request leaves here:
//
//   outcome                               asked  refusal  granted  undone  undoRefusal
//   the flags could not be read            -     errno     -        -       -
//   low latency was on already             set   0         -        -       -
//   the driver refused the new flags       set   errno     -        -       -
//   the driver took them                   set   0         set      -       -
//     and at close took the old ones back  set   0         set      set     -
//     or refused them (the device gone)    set   0         set      -       errno
struct LatencyRequest {
    bool asked = false;    // the driver's flags were read
    int refusal = 0;       // errno of the call that refused at open, 0 when none did
    bool granted = false;  // the driver took the flags with low latency added
    bool undone = false;   // the old flags were put back at close
    int undoRefusal = 0;   // errno when putting them back failed
};

// Reads the flags of the open port's driver and, unless low latency is on
// already, writes them back with ASYNC_LOW_LATENCY added; remembers the
// driver's whole serial_struct as it was.
void RequestLowLatency(PortHandleType handle);

// Puts back the serial_struct RequestLowLatency read, if the driver took the
// change, and only once; to be called before the port is closed. Otherwise
// it asks nothing of the driver.
void UndoLowLatency(PortHandleType handle);

// Forgets the last request, as a fresh process has none.
void ForgetLatencyRequest();

// What the last RequestLowLatency and UndoLowLatency did (the tests look).
const LatencyRequest& LastLatencyRequest();
