// For tests that play the board's side of the pty by hand.
#pragma once

#include <string>

// Writes bytes on the master side, all at once; a short write fails the test.
void WriteToHost(int master, const std::string& bytes);

// Waits until the open port's driver holds at least count bytes (pty delivery
// is asynchronous, so a write on the master is not visible at once).
bool WaitQueued(int count = 1);
