// The cancel signals on Windows: the console's Ctrl-C, Ctrl-Break and close
// only set a flag; the download's own cancel runs at its next pass.
#include <windows.h>

#include <atomic>

#include "os/cancel_signal.h"

namespace {

std::atomic<bool> cancelSignalled{false};
std::atomic<unsigned> cancelCount{0};

void Cancel() {
    cancelSignalled = true;
    ++cancelCount;
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
            Cancel();
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

void InstallCancelHandlers() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool CancelSignalled() { return cancelSignalled; }

void SignalCancel() { Cancel(); }

unsigned CancelSignalCount() { return cancelCount; }
