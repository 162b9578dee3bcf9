// The loader's firmware check, case by case, on files read the way the
// download reads them.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "case_name.h"
#include "firmware.h"
#include "firmware_check.h"
#include "text_file.h"

namespace {

const std::string Eof = ":00000001FF";

struct CheckCase : NamedCase {
    std::string file;
    HexFault fault;
    int lineNumber;  // of the fault; for a file that passes, its record count
};

class FirmwareCheckCases : public ::testing::TestWithParam<CheckCase> {
protected:
    FirmwareCheck Check(const std::string& bytes) {
        folder.WriteFile("Velmora8.hex", bytes);
        TextFile file;
        EXPECT_TRUE(OpenTextFile(file, "Velmora8.hex"));
        const FirmwareCheck check = CheckFirmware(file);
        CloseTextFile(file);
        return check;
    }
    BoardFixture folder;
};

TEST_P(FirmwareCheckCases, FindsTheFaultAndItsLine) {
    const CheckCase& c = GetParam();
    const FirmwareCheck check = Check(c.file);
    EXPECT_EQ(check.fault, c.fault);
    if (c.fault == HexFault::None) {
        EXPECT_EQ(static_cast<int>(check.records.size()), c.lineNumber);
    } else {
        EXPECT_EQ(check.lineNumber, c.lineNumber);
        EXPECT_TRUE(check.records.empty());
    }
}

const std::string R0 = HexRecord(0x0000, 16);
const std::string R1 = HexRecord(0x0010, 16);
// The longest record a line can hold: 19 data bytes, 49 characters.
const std::string Longest = HexRecord(0x0020, 19);
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
std::string WithChecksum(const std::string& record, const std::string& checksum) {
    return record.substr(0, record.size() - 2) + checksum;
}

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
        CheckCase{"CarriageReturnInsideDropped",
                  R0.substr(0, 9) + "\r" + R0.substr(9) + "\n" + Eof + "\n", HexFault::None, 2},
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

TEST(FirmwareCheck, RecordsWriteBackAsTheyWereRead) {
    for (const std::string& line : {R0, Longest, Eof, std::string(":0400000300003800C1")}) {
        IntelHexRecord record;
        ASSERT_EQ(ParseHexRecord(line, record), HexFault::None) << line;
        EXPECT_EQ(EncodeHexRecord(record), line);
    }
}

}  // namespace
