/*
 * Turns port names into the label, number and device that a run works with. ChooseAutoDevice has
 * to run before ChoosePorts: it fills options.autoDevice, and without that ChoosePorts hands
 * "auto" on to ChoosePort like a typed name. A portNumber of 0 marks a plain device.
 */
#include "job/port_choice.h"

#include "job/auto_port.h"
#include "os/device_names.h"
#include "port_setting.h"
#include "serial_link.h"

namespace {

// The windows' interface COM<number>.
PortChoice InterfaceChoice(int number) {
    PortChoice choice;
    choice.portNumber = number;
    choice.label = "COM" + std::to_string(number);
    choice.device = InterfaceDeviceName(number);
    return choice;
}

}  // namespace

std::string PortChoice::Described() const {
    return device == label ? label : label + " (" + device + ")";
}

PortChoice ChoosePort(const std::string& port) {
    if (const int number = InterfaceNumber(port)) return InterfaceChoice(number);
    PortChoice choice;
    choice.device = SerialDeviceName(port);
    choice.label = port;
    return choice;
}

std::vector<PortChoice> ChoosePorts(const LoaderOptions& options) {
    std::vector<PortChoice> choices;
    if (options.ports.empty()) {
        // The setting is loaded first, as PortNumber is read from it on the next line.
        LoadPortSetting();
        choices.push_back(InterfaceChoice(PortNumber));
    }
    for (const std::string& port : options.ports) {
        // --port auto: the adapter chosen once at the start, named "auto".
        if (port == AutoPort && !options.autoDevice.empty()) {
            choices.push_back(ChoosePort(options.autoDevice));
            choices.back().label = port;
        } else {
            choices.push_back(ChoosePort(port));
        }
    }
    return choices;
}

std::optional<std::string> ChooseAutoDevice(LoaderOptions& options) {
    for (const std::string& port : options.ports) {
        // A second "auto" in the list is skipped here once the first has filled autoDevice, so
        // both mean the same adapter and RefuseBeforeStart sees one device named twice.
        if (port != AutoPort || !options.autoDevice.empty()) continue;
        const AutoPortChoice choice = ResolveAutoPort();
        if (choice.port.empty()) return choice.message;
        options.autoDevice = choice.port;
    }
    return std::nullopt;
}
