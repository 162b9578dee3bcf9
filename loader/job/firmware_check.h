// The firmware check the loader makes before it opens the port: the file is
// read exactly as the download would read it (the engine's line reader, text
// mode), and every line must be one Intel HEX record: ':' and pairs of hex
// digits, a length field that matches the data, a checksum that brings the
// sum of all bytes to zero, a known record type, and the end-of-file record
// last and only there, each record of a type with its type's data length
// (01: none, 02 and 04: 2 bytes, 03 and 05: 4). A line the reader cuts at 49
// characters fails too, and so does a carriage return inside a line (only
// the one before its line feed belongs there). A file that passes gets its
// figures: data records, data bytes, each contiguous address range and the
// gaps between them, the highest address written, and the records that
// overlap an earlier one (a warning, not a fault).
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
    WrongLengthForType,    // an end-of-file or address record with other than its data bytes
    CarriageReturnInside,  // a CR that does not end its line
    AfterEndOfFile,        // a line after the end-of-file record
    NoEndOfFile,           // the file ends without one
};

// Addresses first to last, both in the range, as the address records
// (02 extended segment, 04 extended linear) place the data.
struct AddressRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    std::uint64_t Bytes() const { return last - first + 1; }
    bool operator==(const AddressRange&) const = default;
};

// A data record that writes bytes an earlier one has written.
struct Overlap {
    int line = 0;               // the later record's line, 1-based
    int earlierLine = 0;        // the record it overlaps
    std::uint64_t address = 0;  // the first address both write
    bool operator==(const Overlap&) const = default;
};

struct FirmwareCheck {
    HexFault fault = HexFault::None;
    int lineNumber = 0;  // 1-based; the line at fault, or the line after the last
    std::vector<IntelHexRecord> records;
    // Of a file that passes:
    int dataRecords = 0;
    std::uint64_t dataBytes = 0;       // every data record's bytes, overlaps counted twice
    std::vector<AddressRange> ranges;  // ascending, each followed by a gap
    std::vector<AddressRange> gaps;    // the addresses between each range and the next
    std::uint64_t highestAddress = 0;  // the last range's last address; 0 for no data
    std::vector<Overlap> overlaps;
    bool ok() const { return fault == HexFault::None; }
};

// One line as the reader delivered it; fault None and the record when valid.
HexFault ParseHexRecord(const std::string& line, IntelHexRecord& record);

// The record written back as a line: ':' and upper-case hex digits.
std::string EncodeHexRecord(const IntelHexRecord& record);

// Reads the open file from where it stands to its end and checks every line.
// The reader drops carriage returns: only CheckFirmwareBytes sees one inside
// a line.
FirmwareCheck CheckFirmware(TextFile& file);
// The file's bytes as the download reads them, checked, carriage returns
// inside a line too.
FirmwareCheck CheckFirmwareBytes(const std::string& bytes);

// The lines the download would send from the open file, read to its end:
// up to and including a line cut at 49 characters, after which it stops.
std::vector<std::string> ReadFirmwareLines(TextFile& file);
