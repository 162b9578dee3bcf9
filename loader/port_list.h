// The serial devices the loader can name in --list: first the COM1 and COM2
// entries of the current folder that the windows would use (on POSIX systems
// links the operator made), then the system's serial devices with their
// stable names where it has some (udev's /dev/serial/by-id and by-path links
// on Linux, the registry's serial device map on Windows).
#pragma once

#include <string>
#include <vector>

struct SerialDevice {
    std::string name;                  // what --port takes
    std::string target;                // where a COMn entry points, else empty
    std::vector<std::string> aliases;  // stable names of the same device
    std::string description;           // driver or model, where known
};

std::vector<SerialDevice> ListSerialDevices();
