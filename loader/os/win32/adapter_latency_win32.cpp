#include "os/adapter_latency.h"

// Windows keeps the FTDI driver's timer in the registry per adapter, not per
// open port; the warning names none there.
std::optional<int> AdapterLatencyTimerMs(const std::string&, const std::string&) {
    return std::nullopt;
}
