/*
 * Builds Intel hex text whose data bytes follow from address and position alone, so equal calls
 * give equal files.
 */
#include "firmware.h"

#include <cstdio>

std::string HexRecord(unsigned address, int dataBytes) {
    // Seven characters and the terminator fill this exactly; the masks below keep them to seven.
    char field[8];
    std::snprintf(field, sizeof field, ":%02X%04X", static_cast<unsigned>(dataBytes) & 0xFF,
                  address & 0xFFFF);
    std::string record = field;
    record += "00";
    unsigned sum = static_cast<unsigned>(dataBytes) + (address >> 8) + (address & 0xFF);
    for (int i = 0; i < dataBytes; ++i) {
        const unsigned byte = (address * 7 + static_cast<unsigned>(i) * 13) & 0xFF;
        std::snprintf(field, sizeof field, "%02X", byte);
        record += field;
        sum += byte;
    }
    // The outer mask turns 0x100 into 00 when the sum's low byte is 0; a sum of 1 gives FF.
    std::snprintf(field, sizeof field, "%02X", (0x100 - (sum & 0xFF)) & 0xFF);
    return record + field;
}

std::vector<std::string> HexLines(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(HexRecord(static_cast<unsigned>(i) * 16, 16));
    return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, const std::string& lineEnd) {
    std::string text;
    for (const auto& line : lines) text += line + lineEnd;
    return text;
}
