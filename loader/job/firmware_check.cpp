/*
 * Turns the text of a firmware file into parsed records and figures, or into the first fault with
 * its line number. ForEachLine is the one reading loop: CheckFirmware and ReadFirmwareLines both
 * go through it, so they see the same lines. CheckFirmware hands each line to ParseHexRecord and,
 * once the whole file has passed, lets AddFigures work out addresses from the records.
 * CheckFirmwareBytes runs the same check on bytes in memory, then searches those raw bytes for
 * stray carriage returns, which the line reader would hide.
 */
#include "job/firmware_check.h"

#include <algorithm>

#include "text_file.h"

namespace {

constexpr std::uint8_t EndOfFileType = 0x01;
constexpr std::uint8_t LastKnownType = 0x05;  // start linear address
constexpr std::size_t FixedBytes = 5;         // length, address (2), type, checksum
constexpr std::uint8_t DataType = 0x00;
constexpr std::uint8_t SegmentType = 0x02;
constexpr std::uint8_t LinearType = 0x04;

// The data bytes each type other than data must have.
std::size_t DataBytesOfType(std::uint8_t type) {
    switch (type) {
        case 0x01:
            return 0;
        case 0x02:
        case 0x04:
            return 2;
        // Data records and types above 05 would land here as well, so ParseHexRecord has to sort
        // both out before it asks.
        default:  // 03 and 05, start addresses
            return 4;
    }
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

// Returns the first fault in the order of the tests and writes to record only after the last of
// them, so a faulty line leaves record as it was. For example, :0300300002337A1E has 8 bytes, of
// which 8 - 5 = 3 are data, as its length field says.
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
    // The test for FixedBytes has to come first, or this subtraction would wrap around for a short
    // line.
    if (bytes[0] != bytes.size() - FixedBytes) return HexFault::LengthMismatch;
    unsigned sum = 0;
    for (const std::uint8_t byte : bytes) sum += byte;
    // The checksum byte is part of the sum: 03+00+30+00+02+33+7A is E2, and the checksum 1E brings
    // it to 100, whose low byte is zero.
    if ((sum & 0xFF) != 0) return HexFault::BadChecksum;
    if (bytes[3] > LastKnownType) return HexFault::UnknownType;
    if (bytes[3] != DataType && bytes[0] != DataBytesOfType(bytes[3])) {
        return HexFault::WrongLengthForType;
    }
    // The high byte comes first: 12 34 is address 0x1234.
    record.address = static_cast<std::uint16_t>(bytes[1] << 8 | bytes[2]);
    record.type = bytes[3];
    record.data.assign(bytes.begin() + 4, bytes.end() - 1);
    record.checksum = bytes.back();
    return HexFault::None;
}

// Writes the stored checksum without working it out again, so a record whose fields have been
// changed needs a new one first. The length is written as one byte, so data must hold no more than
// 255 bytes.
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
        // A length of zero alone is an empty line and still goes to take; only together with
        // nothing left is it the end.
        if (length == 0 && NothingLeft(file)) return;
        const bool cut = ReadCutLine(file);
        // A zero byte in the file is stored like any other character.
        if (!take(std::string(line, length), cut) || cut || NothingLeft(file)) return;
    }
}

}  // namespace

namespace {

// The line (1-based, as the reader counts them) of the first carriage return
// that does not stand right before a line feed; 0 when there is none. The
// reader's data ends at a Ctrl-Z.
int CarriageReturnInsideLine(const std::string& bytes) {
    int line = 1;
    for (std::size_t i = 0; i < bytes.size() && bytes[i] != '\x1A'; ++i) {
        if (bytes[i] == '\n') ++line;
        // A carriage return as the very last byte counts too, as no line feed follows it. For
        // "a\r\nb\rc" the result is 2.
        if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) return line;
    }
    return 0;
}

// A data record's addresses together with its line, so that overlaps can still name lines after
// the sort by address.
struct Placed {
    AddressRange range;
    int line = 0;
};

// Works in two passes: the first follows the address records in file order to place each data
// record, the second walks the placed records by address to find overlaps and join ranges. The
// records must come from a file that passed.
void AddFigures(FirmwareCheck& check) {
    std::vector<Placed> placed;
    std::uint64_t base = 0;
    int line = 0;
    for (const IntelHexRecord& record : check.records) {
        // Each line of a passing file gave exactly one record, so counting records gives the line
        // number.
        ++line;
        const std::uint64_t value =
            record.data.size() == 2 ? (std::uint64_t{record.data[0]} << 8) | record.data[1] : 0;
        // The base holds for the data records that follow, until the next address record. Type 02
        // with data 10 00 gives 0x10000, type 04 with 08 00 gives 0x08000000; a data record at
        // 0x0100 after the latter starts at 0x08000100.
        if (record.type == SegmentType) base = value << 4;
        if (record.type == LinearType) base = value << 16;
        if (record.type != DataType) continue;
        ++check.dataRecords;
        check.dataBytes += record.data.size();
        // Without data there is no last address: first + 0 - 1 would lie before first.
        if (record.data.empty()) continue;
        const std::uint64_t first = base + record.address;
        placed.push_back({{first, first + record.data.size() - 1}, line});
    }
    // By address, the earlier line first where two start at once.
    std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.range.first < b.range.first;
    });
    // The record that reaches furthest so far, to find what overlaps it.
    const Placed* furthest = nullptr;
    for (const Placed& record : placed) {
        if (furthest != nullptr && record.range.first <= furthest->range.last) {
            // The walk goes by address, so the record met second may stand earlier in the file;
            // the line numbers decide which is the later one. A record is compared with the
            // furthest one alone and so adds at most one overlap.
            const bool laterInFile = record.line > furthest->line;
            check.overlaps.push_back({laterInFile ? record.line : furthest->line,
                                      laterInFile ? furthest->line : record.line,
                                      record.range.first});
        }
        // The + 1 joins ranges that merely touch: 00-0F and 10-1F become one, which leaves at
        // least one address in each gap.
        if (!check.ranges.empty() && record.range.first <= check.ranges.back().last + 1) {
            check.ranges.back().last = std::max(check.ranges.back().last, record.range.last);
        } else {
            check.ranges.push_back(record.range);
        }
        if (furthest == nullptr || record.range.last > furthest->range.last) furthest = &record;
    }
    std::sort(check.overlaps.begin(), check.overlaps.end(),
              [](const Overlap& a, const Overlap& b) { return a.line < b.line; });
    for (std::size_t i = 1; i < check.ranges.size(); ++i)
        check.gaps.push_back({check.ranges[i - 1].last + 1, check.ranges[i].first - 1});
    if (!check.ranges.empty()) check.highestAddress = check.ranges.back().last;
}

}  // namespace

FirmwareCheck CheckFirmware(TextFile& file) {
    FirmwareCheck check;
    bool endSeen = false;
    int number = 0;
    ForEachLine(file, [&](const std::string& line, bool cut) {
        ++number;
        IntelHexRecord record;
        // Tested before endSeen, so an overlong line after the end-of-file record is reported as
        // TooLong.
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
        check.lineNumber = number + 1;
    }
    // The records read before a fault are dropped, so a failed check carries no records and no
    // figures.
    if (!check.ok()) {
        check.records.clear();
    } else {
        AddFigures(check);
    }
    return check;
}

FirmwareCheck CheckFirmwareBytes(const std::string& bytes) {
    TextFile file;
    OpenTextBytes(file, bytes);
    FirmwareCheck check = CheckFirmware(file);
    const int carriageReturn = CarriageReturnInsideLine(bytes);
    if (carriageReturn > 0 && (check.ok() || carriageReturn <= check.lineNumber)) {
        // Starts afresh so that records and figures of a check that passed do not stay beside the
        // fault.
        check = FirmwareCheck{};
        check.fault = HexFault::CarriageReturnInside;
        check.lineNumber = carriageReturn;
    }
    return check;
}

std::vector<std::string> ReadFirmwareLines(TextFile& file) {
    std::vector<std::string> lines;
    // Nothing is checked, so lines that are no valid records are returned as well.
    ForEachLine(file, [&](const std::string& line, bool) {
        lines.push_back(line);
        return true;
    });
    return lines;
}
