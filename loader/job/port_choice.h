// The ports a run loads its boards on, chosen once at its start: COM1 and
// COM2 (in any case) are the windows' two interfaces, opened by their
// number as the windows open them; any other name is a device of its own.
// With no port given, the interface the setting file Velmora8.cfg names,
// as the windows have it. --port auto is the one USB serial adapter there
// at the start (auto_port.h), chosen by name once, so that every board of
// the run (and every child of a batch) uses the same.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "options/options.h"

struct PortChoice {
    std::string label;   // as reports name it: "COM1", "/dev/ttyUSB0", "auto"
    int portNumber = 0;  // 1 or 2 when the windows' interface is meant, 0 for a device
    std::string device;  // the system's device either way
    // "COM1 (/dev/ttyS0)": the port as given and the device, once when they agree.
    std::string Described() const;
};

// One port as named: an interface for COM1 and COM2, else the device.
PortChoice ChoosePort(const std::string& port);

// The ports of the options, in their order; with none, the setting file's
// interface (the file is read here, so the run's start calls this once and
// hands the choice on).
std::vector<PortChoice> ChoosePorts(const LoaderOptions& options);

// Gives options.autoDevice the adapter --port auto means, unless it has one
// already (a batch's child has its parent's); the message that says why
// there is none (no adapter, or several) when the choice fails.
std::optional<std::string> ChooseAutoDevice(LoaderOptions& options);
