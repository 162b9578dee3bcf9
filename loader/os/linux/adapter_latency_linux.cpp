/*
 * Resolves a device name to its tty and reads that tty's latency timer from sysfs. A path that
 * does not resolve, a file that gives no number, or a value outside 0 to 255 yields nothing.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "os/adapter_latency.h"

std::optional<int> AdapterLatencyTimerMs(const std::string& device,
                                         const std::string& sysClassTty) {
    // A stable name (/dev/serial/by-id/...) is a link to the tty itself.
    std::error_code error;
    const std::filesystem::path tty = std::filesystem::canonical(device, error);
    if (error) return std::nullopt;
    std::ifstream timer(std::filesystem::path(sysClassTty) / tty.filename() / "device" /
                        "latency_timer");
    int ms = -1;
    if (!(timer >> ms) || ms < 0 || ms > 255) return std::nullopt;
    return ms;
}
