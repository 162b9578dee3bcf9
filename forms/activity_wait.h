// The blocking part of the main window's Platform: the download calls it after
// a pass that found no byte, and it sleeps in the event loop until a byte is
// queued on the serial port, an event is pending or Timer1's next tick is due
// (the one-second timer bounds every wait). One file per system defines it.
#pragma once

// Returns after handling the events it woke for, or at once when a byte came.
void WaitForPortOrEvent();
