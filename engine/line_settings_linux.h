// The terminal settings the Linux serial link asks a port's driver for when
// it opens it, worked out from the settings the driver reported, without
// touching a port. The link reads the port's settings, keeps them to put
// back at close, and writes what this returns. A pseudo-terminal forces 8
// data bits and no parity whatever is asked, so what is asked is checked
// here rather than on a pty.
#pragma once

#include <termios.h>

// The reported settings with: 9600 baud both ways; 8 data bits, no parity,
// one stop bit; the receiver on and the modem status lines ignored (CLOCAL);
// no flow control (no CRTSCTS, IXON, IXOFF or IXANY); raw: no canonical
// mode, echo or signals, no translation or dropping of CR and NL, no
// stripping of bit 7, no parity checking or marking, a break read as a zero
// byte (neither ignored nor a signal), no output processing; and a read
// that returns at once with what is queued (VMIN 0, VTIME 0). Every other
// flag and control character as reported.
termios LinkLineSettings(const termios& reported);
