// The names of the devices the loader opens: which name is a Windows COM
// port, which one of the windows' two interfaces, what names the device
// itself (so that two names of one port are seen as one), and what the
// system tells of a device that cannot be opened. The reading of COM names
// is the same on every system (device_names.cpp); the rest is one file per
// system, picked by the build.
#pragma once

#include <string>
#include <string_view>

// True for "COMn" in any case with n one or more digits ("COM1", "com12"),
// the names Windows gives its serial ports.
bool IsComName(std::string_view port);

// 1 or 2 for COM1 and COM2 (in any case), the windows' interfaces; 0 for
// any other name.
int InterfaceNumber(std::string_view port);

// The device name the serial link opens for a --port that is no COM1 or
// COM2: as given on POSIX systems; on Windows every COMn with the device
// namespace prefix (\\.\COM10), which COM10 and above need.
std::string SerialDeviceName(const std::string& port);

// What names the device itself, whatever path leads there (a link, COM1
// and its target, ./P and P); two ports with the same identity are one.
std::string DeviceIdentity(const std::string& device);

// True when the device is this program's own terminal (/dev/tty, or the
// terminal of its standard input, output or error).
bool IsOwnTerminal(const std::string& device);

// Why this system refuses a device for want of permission: on POSIX systems
// the user is not in the device's group (dialout); on Windows, which gives
// that refusal to the second opener of a port, another program most likely
// holds it.
enum class PermissionCause { NotInGroup, HeldByAnotherProgram };
PermissionCause PermissionRefusalCause();

// Who holds a busy device, "name, PID n", where the system tells (empty
// otherwise).
std::string DeviceHolder(const std::string& device);
