// A pause of the calling thread that keeps close to the time asked for: the
// download pauses 5 ms after every line, so a millisecond of overshoot costs a
// fifth of the throughput.
#pragma once

void PauseMilliseconds(int milliseconds);
