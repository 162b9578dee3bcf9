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

// Keeps the system's timer fine enough for these pauses while it lives; the
// download holds one from its start to its end. Windows wakes sleeping
// threads on its timer tick, 15.6 ms by default, and a program that asks for
// 1 ms makes the whole system wake that often, which costs a laptop's battery:
// so it is asked for only while a download runs. Holders may nest; the first
// asks, the last gives it back. Elsewhere it does nothing.
class FinePauses {
public:
    FinePauses();
    ~FinePauses();
    FinePauses(const FinePauses&) = delete;
    FinePauses& operator=(const FinePauses&) = delete;
};
