// A pause of the calling thread that keeps close to the time asked for: the
// download pauses 5 ms after every line, so a millisecond of overshoot costs a
// fifth of the throughput.
#pragma once

#include <chrono>

void PauseMilliseconds(int milliseconds);

// The same pause, ending at deadline (at once when that has passed): a caller
// that has work to do in the pause does it first and then pauses for what is
// left of it.
void PauseUntil(std::chrono::steady_clock::time_point deadline);
