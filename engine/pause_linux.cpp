// Pauses on Linux: clock_nanosleep to an absolute deadline on the monotonic
// clock, with the thread's timer slack taken down to 1 ns (prctl), so that a
// 5 ms pause ends close to 5 ms.
#include <sys/prctl.h>

#include <cerrno>
#include <ctime>

#include "pause.h"

namespace {

void SleepUntil(const timespec& deadline) {
    // The kernel's default timer slack of 50 us would stretch every 5 ms pause;
    // the download pauses once a line, so ask for none on this thread.
    static const bool slackSet = [] {
        // A kernel without the setting just keeps the default slack.
        (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        return true;
    }();
    (void)slackSet;
    // An absolute deadline, so a signal that interrupts the pause does not
    // lengthen it when the pause is resumed.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

}  // namespace

void PauseMilliseconds(int milliseconds) {
    timespec deadline{};
    if (clock_gettime(CLOCK_MONOTONIC, &deadline) != 0) return;
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    SleepUntil(deadline);
}

// Linux's sleeps are fine without asking.
FinePauses::FinePauses() = default;
FinePauses::~FinePauses() = default;

void PauseUntil(std::chrono::steady_clock::time_point deadline) {
    // The steady clock is CLOCK_MONOTONIC on Linux, so its time points are the
    // kernel's monotonic time.
    const auto sinceBoot =
        std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch());
    timespec until{};
    until.tv_sec = static_cast<time_t>(sinceBoot.count() / 1000000000LL);
    until.tv_nsec = static_cast<long>(sinceBoot.count() % 1000000000LL);
    SleepUntil(until);
}
