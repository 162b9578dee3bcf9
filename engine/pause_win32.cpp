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

namespace {

long long PerformanceCount() {
    LARGE_INTEGER count;
    QueryPerformanceCounter(&count);
    return count.QuadPart;
}

}  // namespace

void PauseUntil(std::chrono::steady_clock::time_point deadline) {
    // The deadline on the performance counter, which the last stretch spins
    // on: a thread that sleeps or yields there is woken on the system's next
    // timer tick or scheduling round, often well after the deadline.
    static const long long frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return value.QuadPart;
    }();
    const long long start = PerformanceCount();
    const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    const long long end = start + left.count() * frequency / 1'000'000'000;
    // Whole milliseconds asleep but the last: a sleep of n ms can end up to
    // a millisecond after it was due even with the timer held at 1 ms.
    const auto whole = std::chrono::floor<std::chrono::milliseconds>(left).count() - 1;
    if (whole > 0) PauseMilliseconds(static_cast<int>(whole));
    while (PerformanceCount() < end) {
    }
}
