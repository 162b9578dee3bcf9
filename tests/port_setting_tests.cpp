#include <gtest/gtest.h>

#include <filesystem>

#include <optional>
#include <ostream>
#include <string>

#include "board_fixture.h"
#include "case_name.h"
#include "port_setting.h"

namespace {

struct LoadCase {
    const char* name;
    std::optional<std::string> content;  // no file when empty
    int expected;
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class LoadTable : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTable, SetsPortNumber) {
    const LoadCase& c = GetParam();
    BoardFixture folder;
    if (c.content) folder.WriteFile(PortSettingFileName, *c.content);
    // Start from the value the file must not leave behind.
    PortNumber = (c.expected == 1) ? 2 : 1;
    LoadPortSetting();
    EXPECT_EQ(PortNumber, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    PortSetting, LoadTable,
    ::testing::Values(
        LoadCase{"NoFile", std::nullopt, 2},
        LoadCase{"One", "1\r\n", 1},
        LoadCase{"Two", "2\r\n", 2},
        LoadCase{"SpaceThenTwo", " 2\r\n", 2},
        LoadCase{"TabAndPlusThenOne", "\t+1\n", 1},
        LoadCase{"Twelve", "12\r\n", 2},
        LoadCase{"Zero", "0\r\n", 2},
        LoadCase{"MinusOne", "-1\r\n", 2},
        LoadCase{"Letters", "abc\r\n", 2},
        LoadCase{"EmptyFile", "", 2},
        LoadCase{"OneThenLetter", "1x\r\n", 1},
        LoadCase{"OneWithoutLineEnd", "1", 1},
        LoadCase{"OnlyFirstLineCounts", "\r\n1\r\n", 2},
        LoadCase{"HugeNumber", "100000000000000000001\r\n", 2},
        // Only the first 49 characters of a long line are converted: 48
        // spaces and "1"; the "2" behind them is never seen.
        LoadCase{"LongFirstLine", std::string(48, ' ') + "12\r\n", 1},
        LoadCase{"CtrlZBeforeDigit", "\x1A" "1\r\n", 2}),
    CaseName{});

TEST(PortSetting, DirectoryInPlaceOfTheFileGivesComTwo) {
    BoardFixture folder;
    ASSERT_TRUE(std::filesystem::create_directory(PortSettingFileName));
    PortNumber = 1;
    LoadPortSetting();
    EXPECT_EQ(PortNumber, 2);
}

TEST(PortSetting, SaveWritesTheDigitAndCrLf) {
    BoardFixture folder;
    folder.WriteFile(PortSettingFileName, "2\r\nleftover from an older tool\r\n");
    PortNumber = 2;
    SavePortSetting(1);
    EXPECT_EQ(folder.ReadFile(PortSettingFileName), "1\r\n");
    EXPECT_EQ(PortNumber, 2) << "saving does not change the running choice";
    SavePortSetting(2);
    EXPECT_EQ(folder.ReadFile(PortSettingFileName), "2\r\n");
    SavePortSetting(1);
    LoadPortSetting();
    EXPECT_EQ(PortNumber, 1);
}

TEST(PortSetting, FailedSaveKeepsTheOldFileWhole) {
    BoardFixture folder;
    folder.WriteFile(PortSettingFileName, "2\r\n");
    // The new file is written beside the old one first; make that impossible.
    const std::string beside = std::string(PortSettingFileName) + ".new";
    ASSERT_TRUE(std::filesystem::create_directory(beside));
    folder.WriteFile(beside + "/blocker", "x");
    SavePortSetting(1);
    EXPECT_EQ(folder.ReadFile(PortSettingFileName), "2\r\n");
}

TEST(PortSetting, SaveOverADirectoryLeavesItAlone) {
    BoardFixture folder;
    ASSERT_TRUE(std::filesystem::create_directory(PortSettingFileName));
    folder.WriteFile(std::string(PortSettingFileName) + "/keep", "x");
    SavePortSetting(1);
    EXPECT_TRUE(std::filesystem::is_directory(PortSettingFileName));
    EXPECT_EQ(folder.ReadFile(std::string(PortSettingFileName) + "/keep"), "x");
    EXPECT_FALSE(std::filesystem::exists(std::string(PortSettingFileName) + ".new"))
        << "no temporary file is left behind";
}

}  // namespace
