// The serial devices the system knows, as --list shows them, and the USB
// serial adapters among them, as --port auto chooses: first the COM1 and
// COM2 entries of the current folder that the windows would use (on POSIX
// systems links the operator made), then the system's serial devices with
// their stable names where it has some (udev's /dev/serial/by-id and
// by-path links on Linux, the registry's serial device map on Windows), and
// what the system tells of the USB adapter behind each: its ids, serial
// number, driver and latency timer. Nothing here opens a port: a probe sent
// to a stranger's device is not safe, so --port auto chooses by name alone.
// One file per system implements it, the build picks the file; the reading
// of a Windows instance id is plain text, the same on every system
// (port_list.cpp), so it is tested on every system.
#pragma once

#include <optional>
#include <string>
#include <vector>

struct SerialDevice {
    std::string name;                  // what --port takes
    std::string target;                // where a COMn entry points, else empty
    std::vector<std::string> aliases;  // stable names of the same device
    std::string description;           // driver or model, where known
    // The name that stays with the adapter whatever order it was plugged in
    // (its /dev/serial/by-id link); empty where the system keeps none.
    std::string stableName;
    std::string vendorId;      // USB vendor id, four hex digits ("0403"); empty for no USB device
    std::string productId;     // USB product id ("6001")
    std::string serialNumber;  // the adapter's own serial number, where it has one
    std::string driver;        // "ftdi_sio", "FTDIBUS", "serial"...
    // How long the adapter holds received bytes before passing them on, where
    // the system tells (Linux: sysfs latency_timer; Windows: the FTDI driver's
    // LatencyTimer in the registry).
    std::optional<int> latencyTimerMs;
};

std::vector<SerialDevice> ListSerialDevices();

// The USB serial adapters present, by the names --port auto may take, and
// where they were looked for. Linux: the entries of the stable name folder
// whose name starts "usb-" and that lead to a character device (a link left
// dangling by a pulled adapter does not count). Windows: the COM ports the
// device list shows with a USB vendor id.
struct UsbAdapters {
    std::vector<std::string> names;
    std::string folder;  // the folder looked in; empty on Windows: the system's device list
};
UsbAdapters FindUsbAdapters();

#ifdef _WIN32
// The registry's serial device map, in which each driver enters its ports:
// the driver's device ("\Device\VCP0") and the port's name ("COM3").
struct SerialMapEntry {
    std::string device;
    std::string port;
};
std::vector<SerialMapEntry> SerialDeviceMap();
#else
// On Linux the folder of stable names looked in, /dev/serial/by-id unless
// this environment variable names another (tests point it at a folder of
// links of their own).
inline constexpr char StableNameFolderVariable[] = "VELMORA8_SERIAL_BY_ID";
inline constexpr char DefaultStableNameFolder[] = "/dev/serial/by-id";
// The folder FindUsbAdapters looks in.
std::string StableNameFolder();
// The adapters of that folder.
UsbAdapters FindUsbAdaptersIn(const std::string& folder);
#endif

// The USB ids in a Windows device instance id: "USB\VID_067B&PID_2303\123"
// or the FTDI driver's "FTDIBUS\VID_0403+PID_6001+A1B2C3A\0000". A serial
// number is taken only where the id holds one (Windows makes up ids with
// '&' for devices without).
struct UsbIds {
    std::string vendorId;
    std::string productId;
    std::string serialNumber;
};
UsbIds UsbIdsFromInstanceId(const std::string& instanceId);
