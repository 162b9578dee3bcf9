#include "os/port_list.h"

#include <algorithm>
#include <cctype>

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
