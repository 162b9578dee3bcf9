/*
 * Cuts output to its first line, which may be empty.
 */
#include "os/hooks.h"

std::string FirstLine(const std::string& output) {
    const std::string line = output.substr(0, output.find_first_of("\r\n"));
    return line.substr(0, HookLineBytes);
}
