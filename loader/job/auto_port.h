// --port auto: the one USB serial adapter present (os/port_list.h finds
// them), by its stable name where the system keeps one. None, or several,
// is no choice: the message says where the loader looked, or lists the
// adapters for the operator to pick one with --port.
#pragma once

#include <string>
#include <vector>

#include "os/port_list.h"

inline constexpr char AutoPort[] = "auto";

struct AutoPortChoice {
    std::string port;                // the one adapter's name; empty when none or several
    std::vector<std::string> found;  // every USB serial adapter seen, sorted
    std::string message;             // when port is empty: why, with the list (UTF-8)
};

// The choice among the adapters found.
AutoPortChoice ChooseAutoPort(const UsbAdapters& adapters);
// The choice among the adapters present now.
AutoPortChoice ResolveAutoPort();
