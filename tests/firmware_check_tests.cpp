// The loader's firmware check, case by case, on files read the way the
// download reads them.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "case_name.h"
#include "firmware.h"
#include "job/firmware_check.h"
#include "text_file.h"

namespace {

// Runs firmware images, built in memory as Intel HEX text, through CheckFirmwareBytes and compares
// the result with tables of expected outcomes. Three parameterised suites share CheckFixture: the
// first pins the fault and its line, the second also asks the external srec_info tool whether it
// takes the same file, and the third compares the ranges, gaps, overlaps and totals of files that
// pass. Record and File build the inputs for the last two suites, with a right checksum unless a
// row asks for a wrong one. A closing test parses single lines and encodes them again.
const std::string Eof = ":00000001FF";

// Lines count from 1. A missing end record is reported on the line after the last one read: 1 for
// an empty file, 3 for a file of two records.
struct CheckCase : NamedCase {
    std::string file;
    HexFault fault;
    int lineNumber;  // of the fault; for a file that passes, its record count
};

class CheckFixture : public ::testing::Test {
protected:
    // Checks the bytes in memory, not the file. The copy in the folder is what srec_info reads in
    // the Malformed test, so the name here must stay the one used there, and both must hold the
    // same bytes.
    FirmwareCheck Check(const std::string& bytes) {
        folder.WriteFile("Velmora8.hex", bytes);
        return CheckFirmwareBytes(bytes);
    }
    BoardFixture folder;
};

class FirmwareCheckCases : public CheckFixture, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(FirmwareCheckCases, FindsTheFaultAndItsLine) {
    const CheckCase& c = GetParam();
    const FirmwareCheck check = Check(c.file);
    EXPECT_EQ(check.fault, c.fault);
    if (c.fault == HexFault::None) {
        // The end record counts too: R0, R1 and Eof make 3.
        EXPECT_EQ(static_cast<int>(check.records.size()), c.lineNumber);
    } else {
        EXPECT_EQ(check.lineNumber, c.lineNumber);
        EXPECT_TRUE(check.records.empty());
    }
}

// R0 fills 0x0000 to 0x000F and R1 goes on at 0x0010, so the two never overlap. With 16 data bytes
// each has 43 characters: the colon, and two digits for each of 21 bytes.
const std::string R0 = HexRecord(0x0000, 16);
const std::string R1 = HexRecord(0x0010, 16);
// The longest record a line can hold: 19 data bytes, 49 characters.
const std::string Longest = HexRecord(0x0020, 19);
std::string Lower(std::string text) {
    // std::tolower is undefined for a negative value other than EOF, which a plain char can hold,
    // hence the step through unsigned char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
// Swaps the last two characters, so the record must come without its line end. The new digits must
// differ from the right checksum, or the row would hold a good record.
std::string WithChecksum(const std::string& record, const std::string& checksum) {
    return record.substr(0, record.size() - 2) + checksum;
}

// Some rows break two rules and so pin which fault is reported: R0, a lone carriage return and Eof
// make 55 characters, yet the carriage return is named, not the length; 50 characters hold an odd
// number of digits, yet the fault is TooLong. UnknownType has a right checksum (06 + FA = 0x100),
// so the type alone is at fault. In ZeroByteInLine the literal is split because "\0" followed by
// "00" would be read as one octal escape, and the size 12 is given because a plain C string would
// end at the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Files, FirmwareCheckCases,
    ::testing::Values(
        CheckCase{"RecordsAndEndWithCrLf", R0 + "\r\n" + R1 + "\r\n" + Eof + "\r\n", HexFault::None,
                  3},
        CheckCase{"LowerCaseDigitsAndLineFeeds", Lower(R0) + "\n" + Lower(Eof) + "\n",
                  HexFault::None, 2},
        CheckCase{"NoLineEndAfterTheLast", R0 + "\n" + Eof, HexFault::None, 2},
        CheckCase{"LongestRecordFits", Longest + "\n" + Eof + "\n", HexFault::None, 2},
        CheckCase{"CtrlZEndsTheData", R0 + "\n" + Eof + "\n\x1Agarbage\n", HexFault::None, 2},
        CheckCase{"CarriageReturnInsideRefused",
                  R0 + "\n" + R1.substr(0, 9) + "\r" + R1.substr(9) + "\n" + Eof + "\n",
                  HexFault::CarriageReturnInside, 2},
        CheckCase{"CarriageReturnAloneEndsNoLine", R0 + "\r" + Eof + "\n",
                  HexFault::CarriageReturnInside, 1},
        CheckCase{"EveryKnownType",
                  ":020000021000EC\n:0400000300003800C1\n:02000004FFFFFC\n:04000005000000CD2A\n" +
                      Eof + "\n",
                  HexFault::None, 5},
        CheckCase{"EmptyFile", "", HexFault::NoEndOfFile, 1},
        CheckCase{"NoEndRecord", R0 + "\n" + R1 + "\n", HexFault::NoEndOfFile, 3},
        CheckCase{"BadChecksum", R0 + "\n" + WithChecksum(R1, "00") + "\n" + Eof + "\n",
                  HexFault::BadChecksum, 2},
        CheckCase{"LengthFieldTooBig", ":1100000000000000000000000000000000000000EF\n" + Eof + "\n",
                  HexFault::LengthMismatch, 1},
        CheckCase{"NoColon", R0.substr(1) + "\n" + Eof + "\n", HexFault::NoColon, 1},
        CheckCase{"EmptyLineBetween", R0 + "\n\n" + Eof + "\n", HexFault::NoColon, 2},
        CheckCase{"OddDigitCount", R0 + "0\n" + Eof + "\n", HexFault::NotHexDigits, 1},
        CheckCase{"NotAHexDigit", ":00000G01FF\n", HexFault::NotHexDigits, 1},
        CheckCase{"ZeroByteInLine",
                  std::string(":0000\0"
                              "001FF\n",
                              12) +
                      Eof + "\n",
                  HexFault::NotHexDigits, 1},
        CheckCase{"SpaceAtTheEnd", R0 + " \n" + Eof + "\n", HexFault::NotHexDigits, 1},
        CheckCase{"TooShort", ":0000FF\n" + Eof + "\n", HexFault::TooShort, 1},
        CheckCase{"UnknownType", ":00000006FA\n" + Eof + "\n", HexFault::UnknownType, 1},
        CheckCase{"RecordAfterEnd", R0 + "\n" + Eof + "\n" + R1 + "\n", HexFault::AfterEndOfFile,
                  3},
        CheckCase{"SecondEndRecord", Eof + "\n" + Eof + "\n", HexFault::AfterEndOfFile, 2},
        CheckCase{"FiftyCharacters", R0 + "\n" + HexRecord(0x20, 19) + "0\n" + Eof + "\n",
                  HexFault::TooLong, 2},
        CheckCase{"LongLineLast", R0 + "\n" + HexRecord(0x20, 24), HexFault::TooLong, 2}),
    CaseName{});

// A record of the type at the address with the data; its checksum right,
// unless flipped by flip.
std::string Record(std::uint8_t type, std::uint16_t address, std::vector<std::uint8_t> data,
                   std::uint8_t flip = 0) {
    IntelHexRecord record;
    record.type = type;
    record.address = address;
    record.data = std::move(data);
    // Sums the length, both address bytes, the type and the data. It reads record.data because
    // data has been moved from by now.
    unsigned sum =
        static_cast<unsigned>(record.data.size()) + (address >> 8) + (address & 0xFF) + type;
    for (const std::uint8_t byte : record.data) sum += byte;
    // The checksum brings the sum of all bytes to 0 modulo 256; the cast turns 0x100 into 0x00
    // when the sum's low byte is 0. For type 04 with data 0, 1 the sum is 2 + 4 + 1 = 7, which
    // gives F9; a flip of 0x80 makes it 79. The bad-checksum rows rely on EncodeHexRecord writing
    // this value as it stands.
    record.checksum = static_cast<std::uint8_t>((0x100 - (sum & 0xFF)) ^ flip);
    return EncodeHexRecord(record);
}

// Puts one record on each line, so a record's place in the list, from 1, is its line number in the
// expectations. No end record is added: the caller lists Eof itself.
std::string File(const std::vector<std::string>& records) {
    std::string file;
    for (const std::string& record : records) file += record + "\n";
    return file;
}

// Files that are malformed as Debian's srecord reads them too; the good one
// for contrast. Each fault shows in one record and one place only.
struct MalformedCase : NamedCase {
    std::string file;
    HexFault fault;  // None: a file both take
    // Compared just when a fault is expected; the rows that pass carry 0 here, not a record count
    // as in CheckCase.
    int lineNumber;
};

class Malformed : public CheckFixture, public ::testing::WithParamInterface<MalformedCase> {};

// What srec_info says of the file: true when it reads it without a fault.
bool SrecInfoTakes(const std::string& path) {
    // The quotes keep a path with spaces in one argument. The output is thrown away because the
    // exit status alone decides.
    const std::string command = "srec_info '" + path + "' -Intel >/dev/null 2>&1";
    // The result is a wait status, not an exit code, so it has to be unpacked with the W macros.
    // The checks are EXPECT and not ASSERT because ASSERT needs a function that returns void.
    const int status = std::system(command.c_str());
    EXPECT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status));
    // The shell exits with 127 when it cannot find the command. Without this check a missing tool
    // would look like a refusal, and the rows that expect a fault would pass unproven.
    EXPECT_NE(WEXITSTATUS(status), 127) << "srec_info is missing: install srecord";
    return WEXITSTATUS(status) == 0;
}

TEST_P(Malformed, IsRefusedWhereSrecInfoRefusesIt) {
    const MalformedCase& c = GetParam();
    const FirmwareCheck check = Check(c.file);
    EXPECT_EQ(check.fault, c.fault);
    if (c.fault != HexFault::None) {
        EXPECT_EQ(check.lineNumber, c.lineNumber);
    }
    // Needs the file that Check wrote above. Agreement is asked both ways: a file that passes must
    // be read by srec_info, and a refused one must be refused there too.
    EXPECT_EQ(SrecInfoTakes(folder.directory() + "/Velmora8.hex"), c.fault == HexFault::None);
}

// A good record to set beside the faulty one; its sum is 4 + 1 + 2 + 3 + 4 = 0x0E, so its checksum
// is F2.
const std::string Data0 = Record(0x00, 0x0000, {1, 2, 3, 4});

INSTANTIATE_TEST_SUITE_P(
    Files, Malformed,
    ::testing::Values(
        MalformedCase{"EveryTypeWithItsLength",
                      File({Record(0x02, 0, {0x10, 0x00}), Record(0x03, 0, {0, 0, 0x38, 0}),
                            Record(0x04, 0, {0, 1}), Record(0x05, 0, {0, 0, 0, 0xCD}), Data0, Eof}),
                      HexFault::None, 0},
        MalformedCase{"EndOfFileWithADataByte", File({Data0, Record(0x01, 0, {0})}),
                      HexFault::WrongLengthForType, 2},
        MalformedCase{"ExtendedSegmentWithOneByte", File({Record(0x02, 0, {0x10}), Data0, Eof}),
                      HexFault::WrongLengthForType, 1},
        MalformedCase{"StartSegmentWithTwoBytes", File({Record(0x03, 0, {0, 0}), Data0, Eof}),
                      HexFault::WrongLengthForType, 1},
        MalformedCase{"ExtendedLinearWithOneByte", File({Record(0x04, 0, {1}), Data0, Eof}),
                      HexFault::WrongLengthForType, 1},
        MalformedCase{"ExtendedLinearWithThreeBytes",
                      File({Record(0x04, 0, {0, 1, 2}), Data0, Eof}), HexFault::WrongLengthForType,
                      1},
        MalformedCase{"StartLinearWithOneByte", File({Data0, Record(0x05, 0, {1}), Eof}),
                      HexFault::WrongLengthForType, 2},
        // Wrong only in bit 7: a sum kept modulo 128 would take them.
        MalformedCase{"DataChecksumWrongInBit7", File({Record(0x00, 0x10, {1, 2}, 0x80), Eof}),
                      HexFault::BadChecksum, 1},
        MalformedCase{"EndOfFileChecksumWrongInBit7", File({Data0, ":000000017F"}),
                      HexFault::BadChecksum, 2},
        MalformedCase{"AddressRecordChecksumWrongInBit7",
                      File({Record(0x04, 0, {0, 1}, 0x80), Data0, Eof}), HexFault::BadChecksum, 1},
        MalformedCase{
            "CarriageReturnInsideALine",
            Data0 + "\n" + Data0.substr(0, 5) + "\r" + Data0.substr(5) + "\n" + Eof + "\n",
            HexFault::CarriageReturnInside, 2}),
    CaseName{});

// Every record type, 00 to 05, with the rows above: at its length, one byte
// short of it and one over where it has a fixed length (a data record at
// none and at the most a line holds), and with a checksum wrong only in bit
// 7, which a sum kept modulo 128 would take.
INSTANTIATE_TEST_SUITE_P(
    Types, Malformed,
    ::testing::Values(
        MalformedCase{"DataRecordWithNoBytes", File({Record(0x00, 0x10, {}), Eof}), HexFault::None,
                      0},
        MalformedCase{"DataRecordOfNineteenBytes",
                      File({Record(0x00, 0x10, std::vector<std::uint8_t>(19, 0xA5)), Eof}),
                      HexFault::None, 0},
        MalformedCase{"ExtendedSegmentWithThreeBytes",
                      File({Record(0x02, 0, {0x10, 0, 0}), Data0, Eof}),
                      HexFault::WrongLengthForType, 1},
        MalformedCase{"StartSegmentWithThreeBytes",
                      File({Record(0x03, 0, {0, 0, 0x38}), Data0, Eof}),
                      HexFault::WrongLengthForType, 1},
        MalformedCase{"StartSegmentWithFiveBytes",
                      File({Record(0x03, 0, {0, 0, 0x38, 0, 0}), Data0, Eof}),
                      HexFault::WrongLengthForType, 1},
        MalformedCase{"StartLinearWithThreeBytes", File({Data0, Record(0x05, 0, {0, 0, 1}), Eof}),
                      HexFault::WrongLengthForType, 2},
        MalformedCase{"StartLinearWithFiveBytes",
                      File({Data0, Record(0x05, 0, {0, 0, 0, 1, 2}), Eof}),
                      HexFault::WrongLengthForType, 2},
        MalformedCase{"ExtendedSegmentChecksumWrongInBit7",
                      File({Record(0x02, 0, {0x10, 0x00}, 0x80), Data0, Eof}),
                      HexFault::BadChecksum, 1},
        MalformedCase{"StartSegmentChecksumWrongInBit7",
                      File({Record(0x03, 0, {0, 0, 0x38, 0}, 0x80), Data0, Eof}),
                      HexFault::BadChecksum, 1},
        MalformedCase{"StartLinearChecksumWrongInBit7",
                      File({Data0, Record(0x05, 0, {0, 0, 0, 0xCD}, 0x80), Eof}),
                      HexFault::BadChecksum, 2}),
    CaseName{});

struct FiguresCase : NamedCase {
    std::vector<std::string> records;
    // Type 00 records alone: address records and the end record do not count.
    int dataRecords;
    // Counts bytes as the records bring them, so an overlapped address counts once for each record
    // that writes it.
    std::uint64_t dataBytes;
    // Both ends are inclusive and the ranges ascend, whatever the order of the records. Records
    // that touch are joined: 0x0100 to 0x0103 and 0x0104 to 0x0105 make one range.
    std::vector<AddressRange> ranges;
    // Each entry gives the later record, the earlier one and the first address they share: {3, 1,
    // 0x0002} is the third record running into the first at 0x0002.
    std::vector<Overlap> overlaps;
    // Only the space between two ranges: data that starts at 0x10002 has no gap before it.
    std::vector<AddressRange> gaps;
    // The address of the last byte, not one past it; 0 also when there is no data.
    std::uint64_t highestAddress;
    std::uint64_t coveredBytes;  // the ranges' bytes together: each address once
};

class Figures : public CheckFixture, public ::testing::WithParamInterface<FiguresCase> {};

TEST_P(Figures, GiveEachRangeTheDataAndItsOverlaps) {
    const FiguresCase& c = GetParam();
    const FirmwareCheck check = Check(File(c.records));
    // Stops here when the file is refused, as the figures below are expected of a file that
    // passes.
    ASSERT_TRUE(check.ok()) << static_cast<int>(check.fault) << " at " << check.lineNumber;
    EXPECT_EQ(check.dataRecords, c.dataRecords);
    EXPECT_EQ(check.dataBytes, c.dataBytes);
    EXPECT_EQ(check.ranges, c.ranges);
    EXPECT_EQ(check.overlaps, c.overlaps);
    EXPECT_EQ(check.gaps, c.gaps);
    EXPECT_EQ(check.highestAddress, c.highestAddress);
    // Adds up the ranges the check itself returned, which ties them to dataBytes: in
    // OverlapIsAWarning the records bring 4 + 1 + 3 = 8 bytes, while the ranges cover 5 + 1 = 6.
    std::uint64_t covered = 0;
    for (const AddressRange& range : check.ranges) covered += range.Bytes();
    EXPECT_EQ(covered, c.coveredBytes);
}

// An address record holds for the data after it until the next one. Segment 0x1000 counts times
// 16, so offset 0x0002 lands at 0x10002; linear 0x0001 is the upper 16 bits, so offset 0 lands at
// 0x10000. In ThreeRangesAcrossTheSegments the bytes at 0x2FFFE and 0x2FFFF join the one at
// 0x30000 although an address record stands between them, and the last data record goes back to 0
// and still comes first in the ranges.
INSTANTIATE_TEST_SUITE_P(
    Files, Figures,
    ::testing::Values(
        FiguresCase{"OneRangeInTwoRecords",
                    {Record(0, 0x0100, {1, 2, 3, 4}), Record(0, 0x0104, {5, 6}), Eof},
                    2,
                    6,
                    {{0x0100, 0x0105}},
                    {},
                    {},
                    0x0105,
                    6},
        FiguresCase{"AGapMakesTwoRanges",
                    {Record(0, 0x0000, {1, 2}), Record(0, 0x0010, {3}), Eof},
                    2,
                    3,
                    {{0x0000, 0x0001}, {0x0010, 0x0010}},
                    {},
                    {{0x0002, 0x000F}},
                    0x0010,
                    3},
        FiguresCase{"AGapOfOneByte",
                    {Record(0, 0x0000, {1, 2}), Record(0, 0x0003, {3}), Eof},
                    2,
                    3,
                    {{0x0000, 0x0001}, {0x0003, 0x0003}},
                    {},
                    {{0x0002, 0x0002}},
                    0x0003,
                    3},
        FiguresCase{"OutOfOrderRecordsStillJoin",
                    {Record(0, 0x0004, {5, 6}), Record(0, 0x0000, {1, 2, 3, 4}), Eof},
                    2,
                    6,
                    {{0x0000, 0x0005}},
                    {},
                    {},
                    0x0005,
                    6},
        FiguresCase{"LinearAddressMovesTheData",
                    {Record(0, 0x0000, {1}), Record(0x04, 0, {0, 1}), Record(0, 0x0000, {2}), Eof},
                    2,
                    2,
                    {{0x00000, 0x00000}, {0x10000, 0x10000}},
                    {},
                    {{0x00001, 0x0FFFF}},
                    0x10000,
                    2},
        FiguresCase{"SegmentAddressMovesTheData",
                    {Record(0x02, 0, {0x10, 0x00}), Record(0, 0x0002, {7, 8}), Eof},
                    1,
                    2,
                    {{0x10002, 0x10003}},
                    {},
                    {},
                    0x10003,
                    2},
        FiguresCase{"ThreeRangesAcrossTheSegments",
                    {Record(0x04, 0, {0, 2}), Record(0, 0xFFFE, {1, 2}), Record(0x04, 0, {0, 3}),
                     Record(0, 0x0000, {3}), Record(0, 0x0100, {4, 5}), Record(0x04, 0, {0, 0}),
                     Record(0, 0x0000, {6}), Eof},
                    4,
                    6,
                    {{0x00000, 0x00000}, {0x2FFFE, 0x30000}, {0x30100, 0x30101}},
                    {},
                    {{0x00001, 0x2FFFD}, {0x30001, 0x300FF}},
                    0x30101,
                    6},
        FiguresCase{"OverlapIsAWarning",
                    {Record(0, 0x0000, {1, 2, 3, 4}), Record(0, 0x0010, {9}),
                     Record(0, 0x0002, {7, 8, 9}), Eof},
                    3,
                    8,
                    {{0x0000, 0x0004}, {0x0010, 0x0010}},
                    {{3, 1, 0x0002}},
                    {{0x0005, 0x000F}},
                    0x0010,
                    6},
        // A record that starts on the last byte of an earlier one overlaps
        // it by that byte.
        FiguresCase{"OverlapOfOneByte",
                    {Record(0, 0x0000, {1, 2, 3, 4}), Record(0, 0x0003, {5, 6}), Eof},
                    2,
                    6,
                    {{0x0000, 0x0004}},
                    {{2, 1, 0x0003}},
                    {},
                    0x0004,
                    5},
        FiguresCase{"OneByteRecordsAtOneAddress",
                    {Record(0, 0x0010, {1}), Record(0, 0x0010, {2}), Eof},
                    2,
                    2,
                    {{0x0010, 0x0010}},
                    {{2, 1, 0x0010}},
                    {},
                    0x0010,
                    1},
        FiguresCase{"NoDataAtAll", {Eof}, 0, 0, {}, {}, {}, 0, 0}),
    CaseName{});

TEST(FirmwareCheck, RecordsWriteBackAsTheyWereRead) {
    // The last element is spelled as std::string because the braced list needs one element type.
    for (const std::string& line : {R0, Longest, Eof, std::string(":0400000300003800C1")}) {
        IntelHexRecord record;
        ASSERT_EQ(ParseHexRecord(line, record), HexFault::None) << line;
        // Compares the text exactly, so the digits must come back in upper case and without a line
        // end.
        EXPECT_EQ(EncodeHexRecord(record), line);
    }
}

}  // namespace
