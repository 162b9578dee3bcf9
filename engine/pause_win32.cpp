#include <windows.h>
// After windows.h, whose types it uses.
#include <mmsystem.h>

#include "pause.h"
#include "timer_period_win32.h"

namespace {

// 1 ms, the finest Windows offers.
constexpr UINT FinePeriodMs = 1;

TimerPeriodCalls periodCalls{timeBeginPeriod, timeEndPeriod};
int holders = 0;

}  // namespace

TimerPeriodCalls ReplaceTimerPeriodCalls(TimerPeriodCalls calls) {
    const TimerPeriodCalls previous = periodCalls;
    periodCalls = calls;
    return previous;
}

FinePauses::FinePauses() {
    // A system that cannot go that fine keeps its own; pauses only get longer.
    if (holders++ == 0) (void)periodCalls.begin(FinePeriodMs);
}

FinePauses::~FinePauses() {
    if (--holders == 0) (void)periodCalls.end(FinePeriodMs);
}

void PauseMilliseconds(int milliseconds) {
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
