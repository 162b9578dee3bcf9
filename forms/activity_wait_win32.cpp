// On Windows the port is opened without overlapped I/O, so it has no handle
// that the message loop could wait on. The wait therefore takes turns: a look
// at the thread's message queue (Qt's timers and posted events arrive there
// too), then up to a millisecond of waiting for a byte on the port. Without a
// port there is nothing to look for but messages, and the wait sleeps until
// one comes; Timer1 bounds it.
#include <windows.h>

#include <QCoreApplication>
#include <QEventLoop>

#include "activity_wait.h"
#include "serial_link.h"

namespace {

constexpr int PortLookMs = 1;

// True when the message queue holds something, waiting up to timeoutMs.
bool MessagePending(DWORD timeoutMs) {
    const DWORD result =
        MsgWaitForMultipleObjectsEx(0, nullptr, timeoutMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    // WAIT_FAILED cannot be helped here; treating it as a message lets the
    // event loop run instead of waiting on a call that does not work.
    return result == WAIT_OBJECT_0 || result == WAIT_FAILED;
}

}  // namespace

void WaitForPortOrEvent() {
    if (PortIsOpen != 1) {
        MessagePending(INFINITE);
    } else {
        while (!MessagePending(0)) {
            if (WaitForPortInput(PortLookMs)) return;
            if (PortIsOpen != 1) break;
        }
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}
