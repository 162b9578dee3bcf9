// The serial link: the thin layer between the download and the serial-port
// driver. It opens interface COM<PortNumber> for this process alone at 9600
// baud, 8N1, raw, with DTR and RTS raised, sends zero-terminated strings,
// fetches the bytes the driver already holds without ever waiting, and
// discards pending traffic. It owns the port from one OpenPort to the next;
// nothing else closes it. On a closed port, or one that failed to open, every
// operation but OpenPort and ClearReceiveBuffer does nothing. A device that
// vanishes while open (a USB adapter unplugged) is closed by the link the
// moment it notices, so from then on sends and polls do nothing too.
//
// The platform part (device names, driver calls) lives in one file per
// system behind serial_backend.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "port_handle.h"

class Platform;

inline constexpr int ReceiveBufferSize = 50;
inline constexpr int SendBufferSize = 50;  // at most 49 characters and a zero

// The open port, or InvalidPortHandle while none is open.
extern PortHandleType PortHandle;
// 1 exactly while PortHandle holds an open port.
extern std::int32_t PortIsOpen;
// Each poll that finds data stores it from the first byte on; never
// zero-terminated by the link.
extern unsigned char ReceiveBuffer[ReceiveBufferSize];
// Filled by the caller before SendText; everything up to the first zero is sent.
extern char SendBuffer[SendBufferSize];

// Empty, or the device OpenPort opens in place of COM<PortNumber>: a path such
// as /dev/ttyUSB0 or a /dev/serial/by-id/... name, or on Windows any COMn.
// The windows leave it empty; the command-line loader sets it from --port.
extern std::string PortDeviceName;

// Empty, or called with every string SendText writes (direction '>') and
// every chunk a poll moves into ReceiveBuffer ('<'), as it goes. The windows
// leave it empty; the command-line loader's --verbose traces the line with it.
extern std::function<void(char direction, std::string_view bytes)> LinkTrace;
// The device interface COM<portNumber> opens on this system (an entry COMn
// of the current folder, /dev/ttyS0, \\.\COM1 ...).
std::string InterfaceDeviceName(int portNumber);

// Why the last OpenPort left the port closed.
enum class PortOpenFailure {
    None,              // it opened
    Missing,           // no such device
    PermissionDenied,  // the user may not open it (Windows: it may also be held)
    Busy,              // held by another program
    NotSerial,         // there is something of that name, but no serial device
    Other,
};

// What the last OpenPort tried: the system's name of the device, and the
// reason it failed (None when it opened), beside the link's state.
extern std::string PortDeviceTried;
extern PortOpenFailure PortOpenFailureReason;

// Closes a port that is still open, then opens COM<PortNumber> (or
// PortDeviceName, when that is set) for this process alone. When the driver
// reports the port's settings, it keeps them to put back at close and sets
// the line as LinkLineSettings says (line_settings_linux.h,
// line_settings_win32.h); on Windows it also bounds each write
// (LinkTimeouts), on Linux it raises DTR and RTS and asks for low latency
// (serial_latency.h). A driver that refuses a setting keeps its own,
// silently. When the port cannot be opened (missing, not a serial device,
// held by another process) it shows the "F E H L E R" box naming
// COM<PortNumber> (or the device) through the platform and leaves the port
// closed; the caller is not told.
void OpenPort(Platform& platform);

// Closes the port if it is open, after putting back what OpenPort changed:
// the line settings the driver had, and on Windows its time-outs, on Linux
// its low-latency flag. A device that has gone away refuses that, silently.
void ClosePort();

// Discards what the driver holds in both directions: bytes received and not
// yet read, bytes written and not yet sent.
void PurgePort();

// Writes the string in SendBuffer (at most 49 bytes) before it returns. A
// string of length 0 writes nothing. Write failures are silent; a missing
// reply from the board reports the line. What each system guarantees:
//   Linux    the whole string, retrying interrupted and partial writes; each
//            wait for room in the driver's queue lasts at most 2 s, after
//            which the rest is dropped.
//   Windows  WriteFile after WriteFile until the whole string is queued,
//            each call bounded by the write time-out OpenPort set
//            (WriteStallMs, 2 s in all); a call that queues nothing in that
//            time drops the rest. A driver that refused the time-out bounds
//            the calls only as far as its own time-outs do.
// Either way a write that keeps making progress may wait once per byte; one
// that makes none gives up after one wait.
void SendText();

// Moves the bytes the driver has already received, at most 50, into
// ReceiveBuffer from its first byte on, never waiting. Returns how many it
// moved; 0 leaves ReceiveBuffer as it was. On Windows each poll and each
// send first clears the driver's error state (overrun, framing, parity),
// which would otherwise stop every transfer.
int PollPort();

// Sets all 50 bytes of ReceiveBuffer to 0.
void ClearReceiveBuffer();

// Puts the link's state back to how a fresh process has it: the port closed,
// both buffers cleared, PortDeviceName, LinkTrace and the last open's device
// and failure forgotten, and no settings saved from a device.
void ResetSerialLink();

// Blocks for at most timeoutMs until the driver holds a received byte on
// port, the port a caller was handed (the download hands its platform
// PortHandle), and returns true then, false otherwise; a signal may end it
// early on Linux, and on Windows it looks at the driver's queue once a
// millisecond. A port that is not the link's open one is a closed port here:
// the wait sleeps for the time-out, so that a caller's loop never spins. A
// device found gone during the wait is closed, and the rest of the time-out
// slept.
bool WaitForPortInput(PortHandleType port, int timeoutMs);

// Whether the port a caller was handed is still the link's open one: false
// once the link has closed it (a device that went away is closed by the
// wait that finds it gone).
bool IsOpenLinkPort(PortHandleType port);
