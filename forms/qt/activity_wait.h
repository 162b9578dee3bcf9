// The blocking part of the main window's Platform: the download calls it after
// a pass that found no byte, and it sleeps in the event loop until a byte is
// queued on the serial port, an event is pending or Timer1's next tick is due
// (the one-second timer bounds every wait).
#pragma once

#include "port_handle.h"

// Returns after handling the events it woke for, or at once when a byte came.
// port is the open port to watch, or InvalidPortHandle for none.
void WaitForPortOrEvent(PortHandleType port);
