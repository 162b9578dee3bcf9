// The two calls FinePauses makes on Windows to ask for the system timer's
// finest resolution and to give it back (winmm's timeBeginPeriod and
// timeEndPeriod), replaceable so that a test sees when a program holds it.
#pragma once

#include <windows.h>

struct TimerPeriodCalls {
    UINT(WINAPI* begin)(UINT period);
    UINT(WINAPI* end)(UINT period);
};

// Puts calls in place of the current ones and returns those.
TimerPeriodCalls ReplaceTimerPeriodCalls(TimerPeriodCalls calls);
