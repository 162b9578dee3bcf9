// Which character devices the serial link may open on this system, decided
// from the device number alone, before anything opens the device: opening
// is already an act (a watchdog counts opens and closes, a modem dials, the
// pseudo-terminal multiplexer makes a new terminal). A serial port is a
// tty the kernel ties to hardware (its class entry has a device link:
// ttyS, ttyUSB, ttyACM...), a pseudo-terminal slave a /dev/pts device;
// /dev/ptmx, pty masters, consoles, /dev/tty and every other device are
// none.
#pragma once

#include <sys/types.h>

enum class SerialDeviceKind { Serial, PseudoTerminalSlave, Other };

// The kind of the character device with this number. Other where the
// system cannot tell.
SerialDeviceKind KindOfCharacterDevice(dev_t device);
