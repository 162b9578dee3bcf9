// The cancel signals on POSIX systems. The handler only sets a flag; the
// download's own cancel runs at its next pass. It is installed without
// SA_RESTART so that a wait in poll() returns at once.
#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "os/cancel_signal.h"

namespace {

std::atomic<int> cancelSignalled{0};
std::atomic<unsigned> cancelCount{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
static_assert(std::atomic<unsigned>::is_always_lock_free, "counted in a signal handler");

void Cancel() {
    cancelSignalled = 1;
    ++cancelCount;
}

// Every signal whose default would end the process with the port left raw
// and no record: Ctrl-C, Ctrl-\, a closed terminal, and what scripts and
// timers send (SIGTERM, SIGUSR1, SIGUSR2, SIGALRM).
constexpr int CancelSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM};

void OnCancelSignal(int) { Cancel(); }

// SIGPIPE the kernel raises for our own write to a pipe nobody reads any
// more carries our own PID: that output is dropped (its write fails with
// EPIPE) and the board goes on. One sent by another process cancels.
void OnPipeSignal(int, siginfo_t* info, void*) {
    if (info != nullptr && info->si_pid == getpid()) return;
    Cancel();
}

}  // namespace

void InstallCancelHandlers() {
    struct sigaction action {};
    action.sa_handler = OnCancelSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    for (const int signal : CancelSignals) sigaction(signal, &action, nullptr);
    struct sigaction pipe {};
    pipe.sa_sigaction = OnPipeSignal;
    sigemptyset(&pipe.sa_mask);
    pipe.sa_flags = SA_SIGINFO;
    sigaction(SIGPIPE, &pipe, nullptr);
}

bool CancelSignalled() { return cancelSignalled != 0; }

void SignalCancel() { Cancel(); }

unsigned CancelSignalCount() { return cancelCount; }
