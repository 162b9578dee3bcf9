// Serial devices on Windows: the registry's serial device map, in which each
// driver enters its ports (value: the driver's device, data: COMn), and for
// the ports of USB adapters what Plug and Play keeps of them: the instance id
// with the USB ids, the driver's service, and the FTDI driver's LatencyTimer
// among the device's parameters.
#include <windows.h>
// After windows.h, which they build on.
#include <devguid.h>
#include <setupapi.h>

#include <map>

#include "os/port_list.h"

namespace {

struct PlugAndPlayPort {
    UsbIds ids;
    std::string driver;
    std::optional<int> latencyTimerMs;
};

std::string RegistryString(HKEY key, const char* name) {
    char value[256];
    DWORD length = sizeof value - 1;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &length) !=
            ERROR_SUCCESS ||
        type != REG_SZ) {
        return "";
    }
    value[length] = 0;
    return value;
}

std::optional<int> RegistryNumber(HKEY key, const char* name) {
    DWORD value = 0;
    DWORD length = sizeof value;
    DWORD type = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &length) !=
            ERROR_SUCCESS ||
        type != REG_DWORD) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

// The present ports of the device class "Ports (COM & LPT)", by COM name.
std::map<std::string, PlugAndPlayPort> PlugAndPlayPorts() {
    std::map<std::string, PlugAndPlayPort> ports;
    const HDEVINFO set =
        SetupDiGetClassDevsA(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return ports;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &info); ++index) {
        const HKEY parameters =
            SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (parameters == INVALID_HANDLE_VALUE) continue;
        const std::string name = RegistryString(parameters, "PortName");
        PlugAndPlayPort port;
        port.latencyTimerMs = RegistryNumber(parameters, "LatencyTimer");
        RegCloseKey(parameters);
        if (name.empty()) continue;
        char instance[512];
        if (SetupDiGetDeviceInstanceIdA(set, &info, instance, sizeof instance, nullptr)) {
            port.ids = UsbIdsFromInstanceId(instance);
        }
        char service[256];
        DWORD type = 0;
        if (SetupDiGetDeviceRegistryPropertyA(set, &info, SPDRP_SERVICE, &type,
                                              reinterpret_cast<BYTE*>(service), sizeof service,
                                              nullptr) &&
            type == REG_SZ) {
            port.driver = service;
        }
        ports[name] = port;
    }
    SetupDiDestroyDeviceInfoList(set);
    return ports;
}

}  // namespace

std::vector<SerialMapEntry> SerialDeviceMap() {
    std::vector<SerialMapEntry> entries;
    HKEY map = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &map) !=
        ERROR_SUCCESS) {
        return entries;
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
        entries.push_back({device, reinterpret_cast<const char*>(port)});
    }
    RegCloseKey(map);
    return entries;
}

std::vector<SerialDevice> ListSerialDevices() {
    std::vector<SerialDevice> devices;
    const std::vector<SerialMapEntry> map = SerialDeviceMap();
    if (map.empty()) return devices;
    const std::map<std::string, PlugAndPlayPort> plugAndPlay = PlugAndPlayPorts();
    for (const SerialMapEntry& entry : map) {
        SerialDevice serial;
        serial.name = entry.port;
        serial.description = entry.device;
        const auto found = plugAndPlay.find(serial.name);
        if (found != plugAndPlay.end()) {
            serial.vendorId = found->second.ids.vendorId;
            serial.productId = found->second.ids.productId;
            serial.serialNumber = found->second.ids.serialNumber;
            serial.driver = found->second.driver;
            serial.latencyTimerMs = found->second.latencyTimerMs;
        }
        devices.push_back(serial);
    }
    return devices;
}

UsbAdapters FindUsbAdapters() {
    // Windows keeps no stable name beside COMn: the COM number stays with
    // the adapter's serial number (or USB socket) once assigned.
    UsbAdapters adapters;
    for (const SerialDevice& device : ListSerialDevices()) {
        if (!device.vendorId.empty()) adapters.names.push_back(device.name);
    }
    return adapters;
}
