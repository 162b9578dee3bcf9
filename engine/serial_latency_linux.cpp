// Low latency on Linux: ASYNC_LOW_LATENCY in the driver's serial_struct,
// read with TIOCGSERIAL and written with TIOCSSERIAL. The ftdi_sio driver
// answers it by setting the adapter's latency timer to 1 ms; drivers of
// plain UARTs take the flag or refuse it, and a pty does not know the call.
#include <sys/ioctl.h>

#include <cerrno>
#include <utility>

#include "serial_latency.h"
#include "serial_latency_calls_linux.h"

namespace {

int DriverCall(int fd, unsigned long request, serial_struct& serial) {
    return ioctl(fd, request, &serial);
}

SerialStructCall serialStructCall = DriverCall;
LatencyRequest lastRequest;
serial_struct savedSerial{};

}  // namespace

SerialStructCall ReplaceSerialStructCall(SerialStructCall call) {
    return std::exchange(serialStructCall, std::move(call));
}

void RequestLowLatency(PortHandleType fd) {
    lastRequest = LatencyRequest{};
    serial_struct serial{};
    if (serialStructCall(fd, TIOCGSERIAL, serial) != 0) {
        lastRequest.refusal = errno;
        return;
    }
    lastRequest.asked = true;
    savedSerial = serial;
    if ((serial.flags & ASYNC_LOW_LATENCY) != 0) return;  // already fast; nothing to undo
    // The rest of what the driver reported goes back with the flag: the
    // call sets every field, the UART's type and clock included.
    serial.flags |= ASYNC_LOW_LATENCY;
    if (serialStructCall(fd, TIOCSSERIAL, serial) != 0) {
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
    serial_struct old = savedSerial;
    if (serialStructCall(fd, TIOCSSERIAL, old) != 0) {
        // An adapter that was pulled has no flags left to put back.
        lastRequest.undoRefusal = errno;
        return;
    }
    lastRequest.undone = true;
}

const LatencyRequest& LastLatencyRequest() { return lastRequest; }
