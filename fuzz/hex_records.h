// What the firmware targets hold a checked file's records to: hex digits
// written as the download sends them, and each record's length and checksum
// sound.
#pragma once

#include <cstdint>
#include <string>

#include "job/firmware_check.h"

inline std::string Upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

inline bool RecordIsSound(const IntelHexRecord& record) {
    unsigned sum = static_cast<unsigned>(record.data.size()) + (record.address >> 8) +
                   (record.address & 0xFF) + record.type + record.checksum;
    for (const std::uint8_t byte : record.data) sum += byte;
    return record.data.size() <= 255 && (sum & 0xFF) == 0;
}
