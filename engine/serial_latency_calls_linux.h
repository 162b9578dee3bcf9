// The driver calls of the low-latency request (serial_latency.h): reading
// the driver's serial_struct with TIOCGSERIAL and writing it with
// TIOCSSERIAL. Both go through one replaceable call, so that a test can
// answer as an adapter's driver would, refusals included, and see what was
// asked of it and in what order, with no adapter plugged in. Only the
// latency module and its test use it.
#pragma once

#include <linux/serial.h>

#include <functional>

// request is TIOCGSERIAL or TIOCSSERIAL; the result is ioctl's: 0, or -1
// with errno set when the driver refuses.
using SerialStructCall = std::function<int(int fd, unsigned long request, serial_struct& serial)>;

// Puts call in place of the current one (at start, ioctl itself) and
// returns that one.
SerialStructCall ReplaceSerialStructCall(SerialStructCall call);
