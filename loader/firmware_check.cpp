/*
 * Splits firmware text into the lines the download would send and checks them as Intel HEX
 * records. CheckFirmware and ReadFirmwareLines both take their lines from ForEachLine, so they
 * agree on where the data ends. ParseHexRecord judges a single line, while the rules between lines
 * (one end record, nothing after it) are kept in CheckFirmware. EncodeHexRecord turns a parsed
 * record back into text.
 */
#include "firmware_check.h"

#include "text_file.h"

namespace {

constexpr std::uint8_t EndOfFileType = 0x01;
constexpr std::uint8_t LastKnownType = 0x05;  // start linear address
constexpr std::size_t FixedBytes = 5;         // length, address (2), type, checksum

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// The first check that fails names the fault, and record is written only once all have passed. For
// ":00000001FF" the five bytes are 00 00 00 01 FF: the length 0 equals 5 - 5, the sum 0x100 has a
// low byte of 0, and type 1 is known, so the record is an end of file without data.
HexFault ParseHexRecord(const std::string& line, IntelHexRecord& record) {
    if (line.empty() || line[0] != ':') return HexFault::NoColon;
    const std::size_t digits = line.size() - 1;
    // An even count also keeps line[i + 1] in the loop below inside the string.
    if (digits % 2 != 0) return HexFault::NotHexDigits;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 1; i < line.size(); i += 2) {
        const int high = HexValue(line[i]);
        const int low = HexValue(line[i + 1]);
        if (high < 0 || low < 0) return HexFault::NotHexDigits;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    if (bytes.size() < FixedBytes) return HexFault::TooShort;
    // The length byte counts data only: 16 data bytes make 21 bytes in all, and 21 - 5 = 16.
    if (bytes[0] != bytes.size() - FixedBytes) return HexFault::LengthMismatch;
    unsigned sum = 0;
    for (const std::uint8_t byte : bytes) sum += byte;
    if ((sum & 0xFF) != 0) return HexFault::BadChecksum;
    if (bytes[3] > LastKnownType) return HexFault::UnknownType;
    record.address = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    record.type = bytes[3];
    record.data.assign(bytes.begin() + 4, bytes.end() - 1);
    record.checksum = bytes.back();
    return HexFault::None;
}

// Writes the stored checksum without computing it, so whoever changes a record must update it too.
// Digits come out in upper case, even if the line read had lower case.
std::string EncodeHexRecord(const IntelHexRecord& record) {
    static const char digits[] = "0123456789ABCDEF";
    std::string line = ":";
    auto put = [&](std::uint8_t byte) {
        line += digits[byte >> 4];
        line += digits[byte & 0x0F];
    };
    put(static_cast<std::uint8_t>(record.data.size()));
    put(static_cast<std::uint8_t>(record.address >> 8));
    put(static_cast<std::uint8_t>(record.address & 0xFF));
    put(record.type);
    for (const std::uint8_t byte : record.data) put(byte);
    put(record.checksum);
    return line;
}

namespace {

// Calls take(line, cut) for each line the download would send, where cut
// says the reader stopped at 49 characters without a line end; stops after
// such a line, at the end of the data, or when take returns false.
template <typename Take>
void ForEachLine(TextFile& file, Take take) {
    for (;;) {
        char line[LineBufferSize];
        const std::size_t length = ReadLine(file, line);
        // An empty read with nothing left is the end, not a line; a blank line with data behind it
        // is passed on, and CheckFirmware faults it as NoColon.
        if (length == 0 && NothingLeft(file)) return;
        const bool cut = ReadCutLine(file);
        // A zero byte in the file is stored like any other character.
        if (!take(std::string(line, length), cut) || cut || NothingLeft(file)) return;
    }
}

}  // namespace

FirmwareCheck CheckFirmware(TextFile& file) {
    FirmwareCheck check;
    bool endSeen = false;
    int number = 0;
    ForEachLine(file, [&](const std::string& line, bool cut) {
        ++number;
        IntelHexRecord record;
        // A cut line is reported as too long even after the end record, and its partial text is
        // never parsed.
        if (cut) {
            check.fault = HexFault::TooLong;
        } else if (endSeen) {
            check.fault = HexFault::AfterEndOfFile;
        } else {
            check.fault = ParseHexRecord(line, record);
        }
        if (check.fault != HexFault::None) {
            check.lineNumber = number;
            return false;
        }
        endSeen = record.type == EndOfFileType;
        check.records.push_back(std::move(record));
        return true;
    });
    if (check.fault == HexFault::None && !endSeen) {
        check.fault = HexFault::NoEndOfFile;
        // The fault is placed on the line where the end record was due: 13 after 12 good lines, 1
        // for an empty file.
        check.lineNumber = number + 1;
    }
    // A failed check hands out no records, so the good lines before the fault cannot be taken for
    // a whole firmware.
    if (!check.ok()) check.records.clear();
    return check;
}

// Checks nothing: blank and malformed lines are included, and a cut line is the last entry, with
// the characters read so far.
std::vector<std::string> ReadFirmwareLines(TextFile& file) {
    std::vector<std::string> lines;
    ForEachLine(file, [&](const std::string& line, bool) {
        lines.push_back(line);
        return true;
    });
    return lines;
}
