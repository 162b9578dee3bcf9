// Low latency for USB serial adapters. An adapter such as a common FTDI one
// holds received bytes for its latency timer (16 ms by default) before it
// passes them on; the board's one-byte reply to each line then waits that
// long. On open the link asks the driver for low latency, and on close it
// puts back the flags the driver had. A driver that refuses (an on-board
// UART without the flag, a pseudo-terminal) keeps its own: the port works
// as before, only slower on an adapter. Nothing here ever fails an open.
//
// The last request is kept as module state, so that what was asked of the
// driver, what it answered and what was undone can be looked at.
#pragma once

#include "port_handle.h"

struct LatencyRequest {
    bool asked = false;    // the driver's flags were read and low latency was asked for
    int refusal = 0;       // errno of the call that refused, 0 when none did
    bool granted = false;  // the driver took the new flags
    bool undone = false;   // the old flags were put back at close
    int undoRefusal = 0;   // errno when putting them back failed (the device gone)
};

// Asks the driver of the open port for low latency and remembers its old
// flags. On a system without such a request it does nothing.
void RequestLowLatency(PortHandleType handle);

// Puts back the flags RequestLowLatency changed, if it changed any; to be
// called before the port is closed.
void UndoLowLatency(PortHandleType handle);

// Forgets the last request, as a fresh process has none.
void ForgetLatencyRequest();

// What the last RequestLowLatency and UndoLowLatency did.
const LatencyRequest& LastLatencyRequest();
