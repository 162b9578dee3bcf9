#include <windows.h>
// After windows.h, whose types it uses.
#include <mmsystem.h>

#include "pause.h"

void PauseMilliseconds(int milliseconds) {
    // Windows wakes sleeping threads on its timer tick, 15.6 ms by default:
    // the 5 ms pause after each line would take 15.6. Ask for 1 ms once and
    // keep it for the process's life; Windows restores the default when the
    // process ends.
    static const bool resolutionSet = [] {
        // A system that cannot go that fine keeps its own; pauses only get longer.
        (void)timeBeginPeriod(1);
        return true;
    }();
    (void)resolutionSet;
    if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
}

void PauseUntil(std::chrono::steady_clock::time_point deadline) {
    // Whole milliseconds asleep, the fraction left by yielding: a sleep
    // rounded up to the next millisecond would end the pause up to one late.
    const auto whole =
        std::chrono::floor<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (whole.count() > 0) PauseMilliseconds(static_cast<int>(whole.count()));
    while (std::chrono::steady_clock::now() < deadline) SwitchToThread();
}
