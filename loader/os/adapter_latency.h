// The latency timer of the USB adapter behind a serial device, where the
// system tells it: on Linux the ftdi_sio driver shows it in sysfs beside the
// tty (/sys/class/tty/<name>/device/latency_timer); elsewhere, and for a
// device without one (an on-board UART, a pseudo-terminal), nothing. Read
// once a board's replies are seen to be slow; it opens no port.
#pragma once

#include <optional>
#include <string>

// sysClassTty: where the system shows its ttys (tests point it at a folder
// of their own).
std::optional<int> AdapterLatencyTimerMs(const std::string& device,
                                         const std::string& sysClassTty = "/sys/class/tty");
