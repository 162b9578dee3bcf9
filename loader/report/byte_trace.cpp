/*
 * Renders a chunk of serial traffic byte by byte, so that only printable ASCII reaches the trace
 * line as it is.
 */
#include "report/byte_trace.h"

#include <cstdio>

std::string TraceLine(double seconds, char direction, std::string_view bytes) {
    char head[32];
    std::snprintf(head, sizeof head, "%.3f %c \"", seconds, direction);
    std::string line = head;
    for (const char c : bytes) {
        // char may be signed: without the cast 0xFF would be negative and would not print as the
        // two digits FF.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            line.append(1, '\\').append(1, c);
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\n') {
            line += "\\n";
        } else if (byte < 0x20 || byte >= 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            line += escaped;
        } else {
            line += c;
        }
    }
    line += "\"\n";
    return line;
}
