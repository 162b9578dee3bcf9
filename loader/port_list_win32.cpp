// Serial devices on Windows: the registry's serial device map, in which each
// driver enters its ports (value: the driver's device, data: COMn).
#include <windows.h>

#include "port_list.h"

std::vector<SerialDevice> ListSerialDevices() {
    std::vector<SerialDevice> devices;
    HKEY map = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &map) !=
        ERROR_SUCCESS) {
        return devices;
    }
    for (DWORD index = 0;; ++index) {
        char device[256];
        DWORD deviceLength = sizeof device;
        BYTE port[256];
        DWORD portLength = sizeof port - 1;
        DWORD type = 0;
        const LONG result =
            RegEnumValueA(map, index, device, &deviceLength, nullptr, &type, port, &portLength);
        if (result == ERROR_NO_MORE_ITEMS) break;
        if (result != ERROR_SUCCESS || type != REG_SZ) continue;
        port[portLength] = 0;
        SerialDevice serial;
        serial.name = reinterpret_cast<const char*>(port);
        serial.description = device;
        devices.push_back(serial);
    }
    RegCloseKey(map);
    return devices;
}
