/*
 * Pins down how text files are opened and read, either line by line into a fixed buffer, with one
 * flag for the end of the data and one for failure, or whole up to a size limit. Each test works
 * in a fresh TempFolder, which is also the current directory, so what it writes there is opened by
 * bare name. Two tables hold the cases on content, a row giving the bytes and the results expected
 * of them; the plain tests cover which names are found and what is refused for not being a regular
 * file.
 */
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "temp_folder.h"
#include "text_file.h"

namespace {

// What one ReadLine call must deliver, and how both flags must stand after it.
struct Read {
    std::string line;
    bool dataEnded;
    bool failed;
};

struct ReaderCase : NamedCase {
    std::string bytes;
    std::vector<Read> reads;
};

// Runs through 26 characters and starts again, so a lost or shifted character shows in a
// comparison: Chars(60) is the alphabet twice, then a to h.
std::string Chars(int count, char first = 'a') {
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>(first + i % 26);
    return text;
}

// The two lengths lie on either side of what one read can deliver: 49 characters come back whole,
// while 60 are cut to 49 and set failed.
const std::string Line49 = Chars(49);
const std::string Line60 = Chars(60);

class ReaderTable : public ::testing::TestWithParam<ReaderCase> {};

// The same reads from the file and from its bytes held in memory.
TEST_P(ReaderTable, DeliversLinesAndStateBits) {
    const ReaderCase& c = GetParam();
    TempFolder folder;
    folder.WriteFile("input.txt", c.bytes);
    for (const bool inMemory : {false, true}) {
        SCOPED_TRACE(inMemory ? "from memory" : "from the file");
        TextFile file;
        if (inMemory) {
            OpenTextBytes(file, c.bytes);
        } else {
            ASSERT_TRUE(OpenTextFile(file, "input.txt"));
        }
        // One file object serves all reads of a row, so the flags expected of a later read include
        // what earlier reads left set.
        for (std::size_t i = 0; i < c.reads.size(); ++i) {
            char line[LineBufferSize];
            // Without this filler a zero left in the buffer by chance could pass for the
            // terminator checked below.
            std::memset(line, 'Z', sizeof line);
            const std::size_t length = ReadLine(file, line);
            SCOPED_TRACE("read " + std::to_string(i + 1));
            // Built from the returned length, not up to the first zero, so that a zero byte inside
            // a line is compared too.
            EXPECT_EQ(std::string(line, length), c.reads[i].line);
            EXPECT_EQ(line[length], '\0');
            EXPECT_EQ(file.dataEnded, c.reads[i].dataEnded);
            EXPECT_EQ(file.failed, c.reads[i].failed);
        }
        CloseTextFile(file);
    }
}

// dataEnded is set by the read that meets the end, failed by one that finds nothing left. In
// "AB\nDE" the second read gives DE with dataEnded alone, and the third is empty with both set.
// After a final line feed the end is not yet noticed, so the last line still has both clear.
// Exactly 49 characters at the end set both at once, though the line is whole. After an overlong
// line failed stays set: later reads are empty, the X line is never reached, and dataEnded stays
// clear because data remain.
INSTANTIATE_TEST_SUITE_P(
    TextMode, ReaderTable,
    ::testing::Values(
        ReaderCase{"CrLfLines",
                   "AB\r\nDE\r\n",
                   {{"AB", false, false}, {"DE", false, false}, {"", true, true}}},
        ReaderCase{"LastLineWithoutLineFeed",
                   "AB\nDE",
                   {{"AB", false, false}, {"DE", true, false}, {"", true, true}}},
        ReaderCase{"CtrlZFirst", std::string("\x1A") + "AB\n", {{"", true, true}}},
        ReaderCase{"CtrlZEndsData",
                   std::string("AB\x1A") + "CD\n",
                   {{"AB", true, false}, {"", true, true}}},
        ReaderCase{"EmptyFile", "", {{"", true, true}, {"", true, true}}},
        ReaderCase{
            "EmptyLines", "\n\nX", {{"", false, false}, {"", false, false}, {"X", true, false}}},
        ReaderCase{
            "CarriageReturnInMidLine", "A\rB\r\r\n", {{"AB", false, false}, {"", true, true}}},
        ReaderCase{"Exactly49ThenLineFeed",
                   Line49 + "\nX\n",
                   {{Line49, false, false}, {"X", false, false}}},
        ReaderCase{
            "Exactly49ThenCrLf", Line49 + "\r\n", {{Line49, false, false}, {"", true, true}}},
        ReaderCase{
            "Exactly49AtEnd", Line49, {{Line49, true, true}, {"", true, true}, {"", true, true}}},
        ReaderCase{"SixtyCharacters",
                   Line60 + "\nX\n",
                   {{Line60.substr(0, 49), false, true}, {"", false, true}, {"", false, true}}},
        ReaderCase{
            "ZeroByteIsStored", std::string("A\0B\n", 4), {{std::string("A\0B", 3), false, false}}},
        ReaderCase{
            "HighBytesPassUnchanged", "\xFC\xF6\xDF\x80\n", {{"\xFC\xF6\xDF\x80", false, false}}}),
    CaseName{});

TEST(TextFileOpen, MissingFileFails) {
    TempFolder folder;
    TextFile file;
    EXPECT_FALSE(OpenTextFile(file, "Velmora8.hex"));
    EXPECT_TRUE(file.failed);
    char line[LineBufferSize];
    EXPECT_EQ(ReadLine(file, line), 0u);
    // This tells a file that never opened from an empty one, whose first read sets both flags.
    EXPECT_FALSE(file.dataEnded);
}

TEST(TextFileOpen, FindsTheNameTheHelpGivesWhenCaseDiffers) {
    TempFolder folder;
    // Where the file system distinguishes case, the name asked for does not exist here, and only a
    // case-blind match can find the file.
    folder.WriteFile("Velmora8.HEX", "X1\n");
    TextFile file;
    ASSERT_TRUE(OpenTextFile(file, "Velmora8.hex"));
    char line[LineBufferSize];
    ReadLine(file, line);
    EXPECT_STREQ(line, "X1");
    CloseTextFile(file);
}

#ifndef _WIN32
// Names that differ in case alone are one file on Windows.
TEST(TextFileOpen, PrefersTheExactNameAndRefusesToGuessBetweenTwo) {
    TempFolder folder;
    folder.WriteFile("VELMORA8.HEX", "upper\n");
    folder.WriteFile("velmora8.hex", "lower\n");
    TextFile file;
    EXPECT_FALSE(OpenTextFile(file, "Velmora8.hex")) << "two candidates, neither exact";
    // The two other spellings stay in the folder, so this shows that an exact name wins over them
    // and ends the ambiguity.
    folder.WriteFile("Velmora8.hex", "exact\n");
    ASSERT_TRUE(OpenTextFile(file, "Velmora8.hex"));
    char line[LineBufferSize];
    ReadLine(file, line);
    EXPECT_STREQ(line, "exact");
    CloseTextFile(file);
}
#endif

TEST(TextFileOpen, OnlyARegularFileOpens) {
    TempFolder folder;
    TextFile file;
    ASSERT_TRUE(std::filesystem::create_directory("adir"));
    // POSIX lets a directory be opened for reading, so a successful open call alone would not
    // prove that this is a file.
    EXPECT_FALSE(OpenTextFile(file, "adir"));
#ifndef _WIN32
    // Opening a FIFO for reading would wait for a writer that never comes.
    ASSERT_EQ(mkfifo("afifo", 0644), 0);
    EXPECT_FALSE(OpenTextFile(file, "afifo"));
    // Nor does the case-blind fallback reach past a non-file of the exact name.
    folder.WriteFile("ADIR", "text\n");
    EXPECT_FALSE(OpenTextFile(file, "adir"));
#endif
}

// The whole file as the loader holds it: by the same name rules as the
// reader, every byte as it stands (carriage returns, Ctrl-Z and what
// follows it), nothing read of a file beyond the limit.
struct WholeCase : NamedCase {
    std::string entry;  // the folder's file, "" for none
    std::string bytes;
    // The limit is inclusive: a file of exactly this many bytes is still read.
    std::uint64_t largest;
    // Stays true for a file that is too large: it was found and opened, but its bytes are not
    // held.
    bool opened;
    bool tooLarge;
};

class WholeFileRead : public ::testing::TestWithParam<WholeCase> {};

TEST_P(WholeFileRead, HoldsEveryByteOrNone) {
    const WholeCase& c = GetParam();
    TempFolder folder;
    if (!c.entry.empty()) folder.WriteFile(c.entry, c.bytes);
    const WholeFile whole = ReadWholeFile("Velmora8.hex", c.largest);
    EXPECT_EQ(whole.opened, c.opened);
    EXPECT_EQ(whole.tooLarge, c.tooLarge);
    // The size is the file's full size even when it is beyond the limit and bytes stays empty.
    EXPECT_EQ(whole.size, c.opened ? c.bytes.size() : 0u);
    EXPECT_EQ(whole.bytes, c.opened && !c.tooLarge ? c.bytes : std::string());
}

// The length is given because the text holds a zero byte: without it the string would end after 16
// of its 20 characters.
const std::string Mixed = std::string(":00\r\nX\ry\n\x1A after\0end", 20);

// Mixed has 20 bytes: a limit of 20 returns them all, while a limit of 19 returns none but still
// reports opened, tooLarge and size 20. The Empty and Missing rows both give no bytes, and only
// opened tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Files, WholeFileRead,
    ::testing::Values(WholeCase{"AsItStands", "Velmora8.hex", Mixed, 1024, true, false},
                      WholeCase{"CaseDiffers", "VELMORA8.Hex", Mixed, 1024, true, false},
                      WholeCase{"Empty", "Velmora8.hex", "", 1024, true, false},
                      WholeCase{"JustTheLimit", "Velmora8.hex", Mixed, Mixed.size(), true, false},
                      WholeCase{"AByteBeyond", "Velmora8.hex", Mixed, Mixed.size() - 1, true, true},
                      WholeCase{"Missing", "", "", 1024, false, false}),
    CaseName{});

// The table's tests run under the name Files/WholeFileRead, so this plain test can share the
// suite's name without a clash. The directory bears the exact name asked for, so it is refused for
// its kind, not for a missing name.
TEST(WholeFileRead, OnlyARegularFileIsRead) {
    TempFolder folder;
    ASSERT_TRUE(std::filesystem::create_directory("Velmora8.hex"));
    const WholeFile whole = ReadWholeFile("Velmora8.hex", 1024);
    EXPECT_FALSE(whole.opened);
    EXPECT_TRUE(whole.bytes.empty());
}

}  // namespace
