// The firmware check the loader makes before it opens the port: the file is
// read exactly as the download would read it (the engine's line reader, text
// mode), and every line must be one Intel HEX record: ':' and pairs of hex
// digits, a length field that matches the data, a checksum that brings the
// sum of all bytes to zero, a known record type, and the end-of-file record
// last and only there. A line the reader cuts at 49 characters fails too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TextFile;

struct IntelHexRecord {
    std::uint8_t type = 0;
    std::uint16_t address = 0;
    std::vector<std::uint8_t> data;
    std::uint8_t checksum = 0;
};

enum class HexFault {
    None,
    TooLong,         // 50 characters or more
    NoColon,         // the line does not start with ':'
    NotHexDigits,    // a character after ':' that is no hex digit, or an odd count
    TooShort,        // fewer than the five bytes every record has
    LengthMismatch,  // the length field does not match the data
    BadChecksum,
    UnknownType,
    AfterEndOfFile,  // a line after the end-of-file record
    NoEndOfFile,     // the file ends without one
};

struct FirmwareCheck {
    HexFault fault = HexFault::None;
    int lineNumber = 0;  // 1-based; the line at fault, or the line after the last
    std::vector<IntelHexRecord> records;
    bool ok() const { return fault == HexFault::None; }
};

// One line as the reader delivered it; fault None and the record when valid.
HexFault ParseHexRecord(const std::string& line, IntelHexRecord& record);

// The record written back as a line: ':' and upper-case hex digits.
std::string EncodeHexRecord(const IntelHexRecord& record);

// Reads the open file from where it stands to its end and checks every line.
FirmwareCheck CheckFirmware(TextFile& file);

// The lines the download would send from the open file, read to its end:
// up to and including a line cut at 49 characters, after which it stops.
std::vector<std::string> ReadFirmwareLines(TextFile& file);
