// Low latency on Linux: ASYNC_LOW_LATENCY in the driver's serial_struct,
// read with TIOCGSERIAL and written with TIOCSSERIAL. The ftdi_sio driver
// answers it by setting the adapter's latency timer to 1 ms; drivers of
// plain UARTs take the flag or refuse it, and a pty does not know the call.
#include <linux/serial.h>
#include <sys/ioctl.h>

#include <cerrno>

#include "serial_latency.h"

namespace {

LatencyRequest lastRequest;
serial_struct savedSerial{};

}  // namespace

void RequestLowLatency(PortHandleType fd) {
    lastRequest = LatencyRequest{};
    serial_struct serial{};
    if (ioctl(fd, TIOCGSERIAL, &serial) != 0) {
        lastRequest.refusal = errno;
        return;
    }
    lastRequest.asked = true;
    savedSerial = serial;
    if ((serial.flags & ASYNC_LOW_LATENCY) != 0) return;  // already fast; nothing to undo
    serial.flags |= ASYNC_LOW_LATENCY;
    if (ioctl(fd, TIOCSSERIAL, &serial) != 0) {
        // EPERM for some drivers' other fields, EINVAL for others: either
        // way the driver keeps its own latency.
        lastRequest.refusal = errno;
        return;
    }
    lastRequest.granted = true;
}

void ForgetLatencyRequest() {
    lastRequest = LatencyRequest{};
    savedSerial = serial_struct{};
}

void UndoLowLatency(PortHandleType fd) {
    if (!lastRequest.granted || lastRequest.undone) return;
    if (ioctl(fd, TIOCSSERIAL, &savedSerial) != 0) {
        // An adapter that was pulled has no flags left to put back.
        lastRequest.undoRefusal = errno;
        return;
    }
    lastRequest.undone = true;
}

const LatencyRequest& LastLatencyRequest() { return lastRequest; }
