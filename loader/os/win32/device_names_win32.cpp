// The device names on Windows: a port is named by its COM name, whatever
// case or device namespace prefix it was given in; a file by its full path.
#include <windows.h>

#include <algorithm>
#include <cctype>

#include "os/device_names.h"

std::string SerialDeviceName(const std::string& port) {
    // Every COMn in the device namespace: the bare name opens only COM1 to
    // COM9.
    if (IsComName(port)) return "\\\\.\\" + port;
    return port;
}

std::string DeviceIdentity(const std::string& device) {
    // COM5, com5 and \\.\COM5 are one port.
    std::string name = device;
    if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    char full[MAX_PATH];
    if (!IsComName(name) && GetFullPathNameA(name.c_str(), sizeof full, full, nullptr) > 0)
        name = full;
    return name;
}

bool IsOwnTerminal(const std::string& device) {
    std::string name = DeviceIdentity(device);
    return name == "CON" || name == "CONIN$" || name == "CONOUT$";
}

PermissionCause PermissionRefusalCause() { return PermissionCause::HeldByAnotherProgram; }

// Windows does not say who holds a port.
std::string DeviceHolder(const std::string&) { return {}; }
