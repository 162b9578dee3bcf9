#include <sys/prctl.h>

#include <cerrno>
#include <ctime>

#include "pause.h"

void PauseMilliseconds(int milliseconds) {
    // The kernel's default timer slack of 50 us would stretch every 5 ms pause;
    // the download pauses once a line, so ask for none on this thread.
    static const bool slackSet = [] {
        // A kernel without the setting just keeps the default slack.
        (void)prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        return true;
    }();
    (void)slackSet;

    timespec deadline{};
    if (clock_gettime(CLOCK_MONOTONIC, &deadline) != 0) return;
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // An absolute deadline, so a signal that interrupts the pause does not
    // lengthen it when the pause is resumed.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}
