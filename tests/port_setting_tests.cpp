/*
 * Checks how the port setting is read from and written to its small file. Each load case first
 * puts something in the file's place, sets the global PortNumber to the wrong value, loads, and
 * compares; the save tests look at the bytes written and at what else is left in the folder. The
 * file is opened by its bare name, so a TempFolder has to exist before anything is made, loaded or
 * saved. PortNumber is shared by all these tests, so each sets it before relying on it.
 */
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "port_setting.h"
#include "temp_folder.h"

namespace {

// What stands where the setting file should be, and the interface the tool
// must start on with it: COM1 or COM2 as the file says, COM2 whenever it
// says nothing usable.
struct LoadCase : NamedCase {
    // Called by the test once its folder exists, not while the table is built, so the file lands
    // in that folder.
    std::function<void()> make;
    int expected;
};

std::function<void()> Content(std::string bytes) {
    // The bytes are captured by copy because the function runs long after Content has returned.
    // Binary mode keeps "\r\n" as it is on Windows too.
    return [bytes] {
        std::ofstream out(PortSettingFileName, std::ios::binary);
        out << bytes;
    };
}

// A first line, then 64 MB without a line end.
std::function<void()> Huge(std::string first) {
    return [first] {
        std::ofstream out(PortSettingFileName, std::ios::binary);
        out << first;
        // One block of 1 MiB, written 64 times, so the test itself never holds the whole line in
        // memory.
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 64; ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    };
}

class LoadTable : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTable, SetsPortNumber) {
    const LoadCase& c = GetParam();
    TempFolder folder;
    // A failed ASSERT inside make leaves only that function; the test is marked as failed but
    // still goes on to load.
    c.make();
    // Start from the value the file must not leave behind.
    PortNumber = (c.expected == 1) ? 2 : 1;
    LoadPortSetting();
    EXPECT_EQ(PortNumber, c.expected);
}

// Blanks and a plus sign may precede the number, and reading stops at the first character that is
// no digit: "1x" gives 1, but "12" is twelve and falls back to 2. The huge number does not fit in
// 64 bits and must not turn into a 1.
INSTANTIATE_TEST_SUITE_P(
    PortSetting, LoadTable,
    ::testing::Values(
        LoadCase{"NoFile", [] {}, 2}, LoadCase{"One", Content("1\r\n"), 1},
        LoadCase{"Two", Content("2\r\n"), 2}, LoadCase{"SpaceThenTwo", Content(" 2\r\n"), 2},
        LoadCase{"TabAndPlusThenOne", Content("\t+1\n"), 1},
        LoadCase{"Twelve", Content("12\r\n"), 2}, LoadCase{"Zero", Content("0\r\n"), 2},
        LoadCase{"Three", Content("3\r\n"), 2}, LoadCase{"MinusOne", Content("-1\r\n"), 2},
        LoadCase{"Letters", Content("abc\r\n"), 2}, LoadCase{"EmptyFile", Content(""), 2},
        LoadCase{"OneThenLetter", Content("1x\r\n"), 1},
        LoadCase{"OneWithoutLineEnd", Content("1"), 1},
        LoadCase{"OnlyFirstLineCounts", Content("\r\n1\r\n"), 2},
        LoadCase{"HugeNumber", Content("100000000000000000001\r\n"), 2},
        // Only the first 49 characters of a long line are converted: 48
        // spaces and "1"; the "2" behind them is never seen.
        LoadCase{"LongFirstLine", Content(std::string(48, ' ') + "12\r\n"), 1},
        LoadCase{"CtrlZBeforeDigit",
                 Content("\x1A"
                         "1\r\n"),
                 2},
        LoadCase{"HugeGarbage", Huge(""), 2}, LoadCase{"HugeAfterOne", Huge("1"), 1},
        LoadCase{"BinaryGarbage",
                 [] {
                     std::ofstream out(PortSettingFileName, std::ios::binary);
                     // Every byte value once, from 255 down. The digits come before the line feed
                     // and so are in the first line, but it begins with a byte that is no number.
                     for (int b = 255; b >= 0; --b) out.put(static_cast<char>(b));
                 },
                 2},
        LoadCase{"Directory",
                 [] { ASSERT_TRUE(std::filesystem::create_directory(PortSettingFileName)); }, 2}),
    CaseName{});

#ifndef _WIN32
INSTANTIATE_TEST_SUITE_P(
    PortSettingPosix, LoadTable,
    ::testing::Values(LoadCase{"Unreadable",
                               [] {
                                   // A link to itself cannot be opened by anyone, whereas
                                   // permission bits would not stop root. The fifo below has no
                                   // writer, so a plain blocking open would hang the test.
                                   std::filesystem::create_symlink(PortSettingFileName,
                                                                   PortSettingFileName);
                               },
                               2},
                      LoadCase{"Fifo", [] { ASSERT_EQ(mkfifo(PortSettingFileName, 0644), 0); }, 2}),
    CaseName{});
#endif

TEST(PortSetting, SaveWritesTheDigitAndCrLf) {
    TempFolder folder;
    // Longer than what is saved, so bytes that were not cut off would show.
    folder.WriteFile(PortSettingFileName, "2\r\nleftover from an older tool\r\n");
    PortNumber = 2;
    SavePortSetting(1);
    EXPECT_EQ(folder.ReadFile(PortSettingFileName), "1\r\n");
    EXPECT_EQ(PortNumber, 2) << "saving does not change the running choice";
    SavePortSetting(2);
    EXPECT_EQ(folder.ReadFile(PortSettingFileName), "2\r\n");
    // PortNumber is still 2 here, so only a real load can make it 1.
    SavePortSetting(1);
    LoadPortSetting();
    EXPECT_EQ(PortNumber, 1);
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{PortSettingFileName})
        << "the file is saved through a temporary one that is gone after";
}

TEST(PortSetting, SaveOverADirectoryLeavesItAlone) {
    TempFolder folder;
    ASSERT_TRUE(std::filesystem::create_directory(PortSettingFileName));
    // A directory with something in it cannot be replaced by renaming a file over it, and the
    // entry shows whether the contents were touched.
    folder.WriteFile(std::string(PortSettingFileName) + "/keep", "x");
    SavePortSetting(1);
    EXPECT_TRUE(std::filesystem::is_directory(PortSettingFileName));
    EXPECT_EQ(folder.ReadFile(std::string(PortSettingFileName) + "/keep"), "x");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{PortSettingFileName})
        << "no temporary file is left behind";
}

}  // namespace
