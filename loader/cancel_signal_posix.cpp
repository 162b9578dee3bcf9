// The cancel signals on POSIX systems. The handler only sets a flag; the
// download's own cancel runs at its next pass. It is installed without
// SA_RESTART so that a wait in poll() returns at once.
#include <signal.h>

#include <atomic>

#include "cancel_signal.h"

namespace {

std::atomic<int> cancelSignalled{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

void OnCancelSignal(int) { cancelSignalled = 1; }

}  // namespace

void InstallCancelHandlers() {
    struct sigaction action {};
    action.sa_handler = OnCancelSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    // A closed terminal (SIGHUP) ends the work as Ctrl-C does: with an
    // outcome, a record and the port put back, not half-way through a line.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
    // A board left with half its firmware is worse than a lost report line.
    signal(SIGPIPE, SIG_IGN);
}

bool CancelSignalled() { return cancelSignalled != 0; }

void SignalCancel() { cancelSignalled = 1; }
