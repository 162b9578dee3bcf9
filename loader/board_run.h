// One board's job from start to end: the port chosen, the firmware file read
// ahead and checked before the port is touched, the engine's download, the
// outcome reported as events and appended to the log.
#pragma once

#include <string>
#include <vector>

#include "events.h"
#include "firmware_check.h"
#include "options.h"
#include "outcome.h"

struct PortChoice {
    std::string label;       // as reports name it: "COM1", "/dev/ttyUSB0"
    int portNumber = 0;      // 1 or 2 when the windows' interface is meant
    std::string deviceName;  // otherwise the device to open
};

// COM1 and COM2 (in any case) are the windows' interfaces; anything else is
// a device. Empty: the interface the setting file names.
PortChoice ChoosePort(const std::string& port);

// The firmware file as the download will read it.
struct FirmwareAhead {
    bool opened = false;
    std::string bytes;  // the file as it is on disk, for its size and digest
    int lines = 0;      // the lines the download will send
    FirmwareCheck check;
};
FirmwareAhead ReadFirmwareAhead(const std::string& file, bool check);

// The outcome before any port is opened, when there is one: the file cannot
// be opened, or fails the check. messages gets what to tell the operator.
bool FailsBeforeDownload(const FirmwareAhead& firmware, bool check, Outcome& outcome,
                         std::vector<std::string>& messages);

// Runs one board's job; returns its exit status. messages gets the texts
// the operator is to see, in order.
int RunBoard(const LoaderOptions& options, const std::string& port, const EventSink& sink,
             std::vector<std::string>& messages);
