/*
 * Turns each device into operator text or a JSON object, in the order of the given list. The text
 * leaves out what is unknown and escapes every string it shows. The JSON keeps every field and
 * takes the strings over unescaped, so bytes that are no UTF-8 are still in them.
 */
#include "report/device_list.h"

#include "report/display_text.h"

namespace {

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
    // The null set above stays when no timer is known, so the key is there for every device.
    if (device.latencyTimerMs) entry["latency_timer_ms"] = *device.latencyTimerMs;
    return entry;
}

std::string DeviceText(const SerialDevice& device) {
    std::string line = Escaped(device.name);
    if (!device.target.empty()) line.append(" -> ").append(Escaped(device.target));
    if (!device.description.empty())
        line.append("  (").append(Escaped(device.description)).append(")");
    line += '\n';
    // Each part brings two leading spaces as its separator from the part before.
    std::string details;
    if (!device.stableName.empty())
        details.append("  stable name ").append(Escaped(device.stableName));
    // The product ID is shown only beside a vendor ID, as in 0403:6001.
    if (!device.vendorId.empty()) {
        details.append("  USB ")
            .append(Escaped(device.vendorId))
            .append(":")
            .append(Escaped(device.productId));
    }
    if (!device.serialNumber.empty())
        details.append("  serial ").append(Escaped(device.serialNumber));
    if (!device.driver.empty()) details.append("  driver ").append(Escaped(device.driver));
    if (device.latencyTimerMs) {
        details.append("  latency timer ")
            .append(std::to_string(*device.latencyTimerMs))
            .append(" ms");
    }
    // substr(2) cuts the first part's separator, so the line is indented by just two spaces;
    // without details there is no such line.
    if (!details.empty()) line.append("  ").append(details.substr(2)).append("\n");
    for (const std::string& alias : device.aliases)
        line.append("    ").append(Escaped(alias)).append("\n");
    return line;
}

}  // namespace

std::string DeviceListText(const std::vector<SerialDevice>& devices) {
    std::string text;
    for (const SerialDevice& device : devices) text += DeviceText(device);
    return text;
}

nlohmann::json DeviceListJson(const std::vector<SerialDevice>& devices) {
    // Made an array first: a default json value is null, and an empty list would come out as null
    // instead of [].
    nlohmann::json list = nlohmann::json::array();
    for (const SerialDevice& device : devices) list.push_back(DeviceJson(device));
    return list;
}
