// What the device list and the choice of --port auto are on every system:
// the JSON form, the choice among the adapters found, and the reading of a
// Windows instance id (plain text, so it is tested on every system).
#include <algorithm>
#include <cctype>

#include "cp1252.h"
#include "job/port_list.h"
#include "report/display_text.h"
#include "report/station_texts.h"

nlohmann::json DeviceJson(const SerialDevice& device) {
    nlohmann::json entry = {{"name", device.name},
                            {"target", device.target},
                            {"aliases", device.aliases},
                            {"description", device.description},
                            {"stable_name", device.stableName},
                            {"vendor_id", device.vendorId},
                            {"product_id", device.productId},
                            {"serial_number", device.serialNumber},
                            {"driver", device.driver},
                            {"latency_timer_ms", nullptr}};
    if (device.latencyTimerMs) entry["latency_timer_ms"] = *device.latencyTimerMs;
    return entry;
}

nlohmann::json DeviceListJson(const std::vector<SerialDevice>& devices) {
    nlohmann::json list = nlohmann::json::array();
    for (const SerialDevice& device : devices) list.push_back(DeviceJson(device));
    return list;
}

AutoPortChoice ChooseAutoPort(std::vector<std::string> found, const std::string& where) {
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    AutoPortChoice choice;
    choice.found = found;
    if (found.size() == 1) {
        choice.port = found.front();
    } else if (found.empty()) {
        choice.message = Cp1252ToUtf8(station_texts::NoUsbAdapter) + Escaped(where);
    } else {
        choice.message = Cp1252ToUtf8(station_texts::SeveralUsbAdapters);
        for (const std::string& name : found) choice.message.append("\n  ").append(Escaped(name));
    }
    return choice;
}

namespace {

// The hex digits after "VID_" or "PID_" up to the next separator.
std::string IdAfter(const std::string& text, const std::string& label) {
    const std::size_t at = text.find(label);
    if (at == std::string::npos) return "";
    const std::size_t start = at + label.size();
    std::size_t end = start;
    while (end < text.size() && std::isxdigit(static_cast<unsigned char>(text[end])) != 0) ++end;
    std::string id = text.substr(start, end - start);
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return id;
}

}  // namespace

UsbIds UsbIdsFromInstanceId(const std::string& instanceId) {
    std::string upper = instanceId;
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    UsbIds ids;
    ids.vendorId = IdAfter(upper, "VID_");
    ids.productId = IdAfter(upper, "PID_");
    if (ids.vendorId.empty() || ids.productId.empty()) return {};
    // The parts: bus, hardware id, instance.
    const std::size_t first = instanceId.find('\\');
    const std::size_t second = instanceId.find('\\', first + 1);
    if (first == std::string::npos || second == std::string::npos) return ids;
    const std::string hardware = instanceId.substr(first + 1, second - first - 1);
    const std::size_t plus = hardware.rfind('+');
    if (upper.rfind("FTDIBUS\\", 0) == 0 && plus != std::string::npos) {
        // The FTDI driver's own bus appends the port's letter to the serial
        // number: A for a single-port adapter.
        std::string serial = hardware.substr(plus + 1);
        if (serial.size() > 1) serial.pop_back();
        ids.serialNumber = serial;
    } else {
        const std::string instance = instanceId.substr(second + 1);
        if (instance.find('&') == std::string::npos) ids.serialNumber = instance;
    }
    return ids;
}
