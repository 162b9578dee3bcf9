// On POSIX the port is a descriptor, so the event loop itself can watch it: a
// read notifier wakes the loop as soon as the driver holds a byte. The
// notifier lives for one wait only: a device that vanishes reads as ready for
// ever, and the engine closes it at its next poll, before the next wait.
#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <memory>

#include "activity_wait.h"

void WaitForPortOrEvent(PortHandleType port) {
    std::unique_ptr<QSocketNotifier> notifier;
    if (port != InvalidPortHandle) {
        notifier = std::make_unique<QSocketNotifier>(port, QSocketNotifier::Read);
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}
