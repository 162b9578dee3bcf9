// Serial devices on Linux: udev's tty devices that sit on hardware (a parent
// device: a UART, a USB adapter), each with the links udev made to it and
// what udev and sysfs tell of a USB adapter behind it. The choice of --port
// auto reads the folder of stable names alone.
#include <libudev.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <system_error>

#include "os/port_list.h"

namespace {

std::vector<SerialDevice> CurrentFolderEntries() {
    std::vector<SerialDevice> entries;
    for (const char* name : {"COM1", "COM2"}) {
        struct stat info {};
        if (lstat(name, &info) != 0) continue;
        SerialDevice entry;
        entry.name = name;
        char target[PATH_MAX];
        const ssize_t length = readlink(name, target, sizeof target - 1);
        entry.target = length > 0 ? std::string(target, static_cast<std::size_t>(length)) : name;
        entry.description = "entry of the current folder";
        entries.push_back(entry);
    }
    return entries;
}

std::string Property(udev_device* device, const char* name) {
    const char* value = udev_device_get_property_value(device, name);
    return value != nullptr ? value : "";
}

// The ftdi_sio driver shows the adapter's latency timer in milliseconds
// beside the port (on the usb-serial device the tty sits on).
std::optional<int> LatencyTimer(udev_device* parent) {
    const char* value = udev_device_get_sysattr_value(parent, "latency_timer");
    if (value == nullptr) return std::nullopt;
    char* end = nullptr;
    const long ms = std::strtol(value, &end, 10);
    if (end == value || ms < 0 || ms > 255) return std::nullopt;
    return static_cast<int>(ms);
}

void AddUsbDetails(udev_device* device, udev_device* parent, SerialDevice& serial) {
    for (const std::string& link : serial.aliases) {
        if (link.rfind(std::string(DefaultStableNameFolder) + "/", 0) == 0) {
            serial.stableName = link;
            break;
        }
    }
    serial.vendorId = Property(device, "ID_VENDOR_ID");
    serial.productId = Property(device, "ID_MODEL_ID");
    serial.serialNumber = Property(device, "ID_SERIAL_SHORT");
    serial.driver = Property(device, "ID_USB_DRIVER");
    if (serial.driver.empty()) {
        const char* driver = udev_device_get_driver(parent);
        if (driver != nullptr) serial.driver = driver;
    }
    serial.latencyTimerMs = LatencyTimer(parent);
}

}  // namespace

std::vector<SerialDevice> ListSerialDevices() {
    std::vector<SerialDevice> devices = CurrentFolderEntries();
    const std::unique_ptr<udev, decltype(&udev_unref)> context(udev_new(), udev_unref);
    if (!context) return devices;
    const std::unique_ptr<udev_enumerate, decltype(&udev_enumerate_unref)> enumeration(
        udev_enumerate_new(context.get()), udev_enumerate_unref);
    if (!enumeration) return devices;
    udev_enumerate_add_match_subsystem(enumeration.get(), "tty");
    udev_enumerate_scan_devices(enumeration.get());
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumeration.get())) {
        const std::unique_ptr<udev_device, decltype(&udev_device_unref)> device(
            udev_device_new_from_syspath(context.get(), udev_list_entry_get_name(entry)),
            udev_device_unref);
        if (!device) continue;
        const char* node = udev_device_get_devnode(device.get());
        // Virtual consoles and pseudo-terminals have no parent device.
        udev_device* parent = udev_device_get_parent(device.get());
        if (node == nullptr || parent == nullptr) continue;
        SerialDevice serial;
        serial.name = node;
        std::istringstream links(Property(device.get(), "DEVLINKS"));
        for (std::string link; links >> link;) serial.aliases.push_back(link);
        serial.description = Property(device.get(), "ID_MODEL_FROM_DATABASE");
        if (serial.description.empty()) serial.description = Property(device.get(), "ID_MODEL");
        if (serial.description.empty()) {
            const char* driver = udev_device_get_driver(parent);
            if (driver != nullptr) serial.description = driver;
        }
        AddUsbDetails(device.get(), parent, serial);
        devices.push_back(serial);
    }
    return devices;
}

std::string StableNameFolder() {
    const char* folder = std::getenv(StableNameFolderVariable);
    return folder != nullptr && *folder != '\0' ? folder : DefaultStableNameFolder;
}

UsbAdapters FindUsbAdaptersIn(const std::string& folder) {
    UsbAdapters adapters;
    adapters.folder = folder;
    std::error_code error;
    // A folder that is not there (no USB serial adapter has been plugged in
    // since boot) is no adapter.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("usb-", 0) != 0) continue;
        struct stat info {};
        if (stat(entry.path().c_str(), &info) != 0 || !S_ISCHR(info.st_mode)) continue;
        adapters.names.push_back(entry.path().string());
    }
    return adapters;
}

UsbAdapters FindUsbAdapters() { return FindUsbAdaptersIn(StableNameFolder()); }
