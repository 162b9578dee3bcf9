/*
 * Tells COM names from others by spelling alone. InterfaceNumber checks the name first, so port[3]
 * is there and is a digit when it is read.
 */
#include "os/device_names.h"

#include <cctype>

bool IsComName(std::string_view port) {
    if (port.size() <= 3) return false;
    for (std::size_t i = 0; i < 3; ++i) {
        if (std::toupper(static_cast<unsigned char>(port[i])) != "COM"[i]) return false;
    }
    return port.find_first_not_of("0123456789", 3) == std::string_view::npos;
}

int InterfaceNumber(std::string_view port) {
    if (!IsComName(port) || port.size() != 4 || (port[3] != '1' && port[3] != '2')) return 0;
    return port[3] - '0';
}
