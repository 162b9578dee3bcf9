// The board's answers as evidence, in parts: the expected reply's syntax,
// the figures of the waits, the replies by their byte, the slow adapter's
// text and the latency timer read from a folder laid out as sysfs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "options/option_values.h"
#include "os/adapter_latency.h"
#include "report/loader_messages.h"
#include "report/progress.h"
#include "report/reply_evidence.h"
#include "temp_folder.h"

namespace {

// Feeds hand-made values straight into the parsing, statistics, text and adapter functions, with
// no port and no child process. The reply tests fill a ReplyEvidence through one AddReply call for
// each reply and then read it back as JSON fields or as the verdict on a slow adapter. The
// live-line test pushes events in order into one BoardState, where what an earlier event left
// shows in a later line. The adapter test builds its own small directory tree and passes the sysfs
// root as an argument, so the machine's real devices play no part.
struct ReplyByteCase : NamedCase {
    std::string text;
    std::optional<unsigned char> byte;
};

class ReplyByte : public ::testing::TestWithParam<ReplyByteCase> {};

// Zero written as hex must come back as a present value holding 0, which differs from nullopt. The
// text "21" is refused because two characters without the 0x prefix are neither one character nor
// hex.
TEST_P(ReplyByte, IsACharacterOrTwoHexDigits) {
    EXPECT_EQ(ParseReplyByte(GetParam().text), GetParam().byte);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplyByte,
                         ::testing::Values(ReplyByteCase{"Character", "K", 'K'},
                                           ReplyByteCase{"Hex", "0x15", 0x15},
                                           ReplyByteCase{"HexInCapitals", "0XfF", 0xFF},
                                           ReplyByteCase{"ZeroAsHex", "0x00", 0x00},
                                           ReplyByteCase{"TheCharacterX", "x", 'x'},
                                           ReplyByteCase{"Empty", "", std::nullopt},
                                           ReplyByteCase{"TwoCharacters", "OK", std::nullopt},
                                           ReplyByteCase{"OneHexDigit", "0x5", std::nullopt},
                                           ReplyByteCase{"ThreeHexDigits", "0x155", std::nullopt},
                                           ReplyByteCase{"NotHex", "0xG1", std::nullopt},
                                           ReplyByteCase{"Decimal", "21", std::nullopt}),
                         CaseName());

// The waits go in exactly in the order given, so a test can hand them over unsorted.
ReplyEvidence Waits(const std::vector<double>& waits, unsigned char reply = 'K') {
    ReplyEvidence evidence;
    for (const double wait : waits) AddReply(evidence, reply, wait);
    return evidence;
}

TEST(ReplyEvidence, FiguresAreMedianNearestRankP95AndMax) {
    // 1 to 20: the median between 10 and 11; p95 the 19th of 20.
    std::vector<double> waits;
    // Filled from 20 down to 1, so the figures come out right only if the waits are put in order
    // before a rank is taken.
    for (int i = 20; i >= 1; --i) waits.push_back(i);
    EXPECT_EQ(ReplyMsField(Waits(waits)), Event({{"median", 10.5}, {"p95", 19.0}, {"max", 20.0}}));
    // Nearest rank takes a wait that occurred: 0.95 * 3 = 2.85, rounded up to the 3rd, hence 3.0
    // with nothing interpolated.
    EXPECT_EQ(ReplyMsField(Waits({3.0, 1.0, 2.0})),
              Event({{"median", 2.0}, {"p95", 3.0}, {"max", 3.0}}));
    EXPECT_EQ(ReplyMsField(Waits({4.25})), Event({{"median", 4.25}, {"p95", 4.25}, {"max", 4.25}}));
    // No replies give null, not zeros, which would read as instant answers.
    EXPECT_TRUE(ReplyMsField(Waits({})).is_null());
    // A reply seen before its line's time on the wire was up waited nothing.
    EXPECT_EQ(ReplyMsField(Waits({-3.0}))["max"], 0.0);
}

TEST(ReplyEvidence, SlowOnlyAbove8MsOverAtLeast20Replies) {
    // 19 replies are one too few, however slow. The two lines after it have enough replies and
    // differ in the median: 8.5 is above the limit, while exactly 8.0 is not.
    EXPECT_FALSE(SlowReplies(Waits(std::vector<double>(19, 15.0))));
    EXPECT_TRUE(SlowReplies(Waits(std::vector<double>(20, 8.5))));
    EXPECT_FALSE(SlowReplies(Waits(std::vector<double>(20, 8.0))));
    // A few slow replies do not make a slow adapter.
    std::vector<double> mostlyQuick(30, 1.0);
    // With 14 waits of 40 and 16 of 1, the 15th and 16th in order are both 1.0, so the median is
    // 1.0. The mean would be 576 / 30 = 19.2 and would raise the warning wrongly.
    for (int i = 0; i < 14; ++i) mostlyQuick[static_cast<std::size_t>(i)] = 40.0;
    EXPECT_FALSE(SlowReplies(Waits(mostlyQuick)));
}

TEST(ReplyEvidence, RepliesAreKeyedByTheCharacterOfTheirByte) {
    ReplyEvidence evidence;
    for (const unsigned char reply : {'K', 'K', '\0', '\x15', '\xE4', '\xE4', '\xE4'})
        AddReply(evidence, reply, 1.0);
    // A JSON string has to be UTF-8, so byte 0xE4 becomes the two bytes of U+00E4. The NUL key is
    // built with a length, since a plain literal would end before it.
    const Event replies = RepliesField(evidence);
    EXPECT_EQ(
        replies,
        Event({{"K", 2}, {std::string(1, '\0'), 1}, {"\x15", 1}, {"\xC3\xA4", 3}}));  // U+00E4
    // The keys come out by byte value, not by arrival: K was added first but stands third.
    EXPECT_EQ(replies.dump(), R"({"\u0000":1,"\u0015":1,"K":2,"ä":3})");
    EXPECT_EQ(RepliesField(ReplyEvidence{}), Event::object());
}

TEST(ReplyEvidence, TheSlowAdapterTextNamesItsTimerWhereKnown) {
    // One decimal with a German comma: 16.64 becomes 16,6, and 9.0 below keeps its zero.
    EXPECT_EQ(SlowRepliesText(16.64, std::nullopt),
              "Antwortzeit im Median 16,6 ms: USB-Adapter mit Latenz-Timer? Auf 1 ms stellen.");
    EXPECT_EQ(SlowRepliesText(9.0, 16),
              "Antwortzeit im Median 9,0 ms: USB-Adapter mit Latenz-Timer? Auf 1 ms stellen. "
              "Latenz-Timer des Adapters: 16 ms.");
    EXPECT_EQ(LineRefusedText(7, 0x15), "Zeile 7 von der Baugruppe abgelehnt (Antwort 0x15)!");
}

TEST(ReplyEvidence, WireTimeIsTenBitsAByteAt9600Baud) {
    EXPECT_EQ(WireTime(0).count(), 0);
    EXPECT_EQ(WireTime(48).count(), 50000);  // 480 bits
    // 430 bits at 9600 baud are 44791.67 microseconds; the fraction is cut off, not rounded.
    EXPECT_EQ(WireTime(43).count(), 44791);
}

TEST(ReplyEvidence, TheLiveLineShowsTheFingerprintAndTheWarning) {
    BoardState board;
    board.port = "COM1";
    ApplyEvent(board, {{"event", "start"}, {"lines_total", 40}, {"sha256", std::string(64, 'a')}});
    ApplyEvent(board, {{"event", "searching"}, {"seconds", 1.0}, {"seconds_left", 179}});
    // A start event gives 64 digits; the search asks for the first twelve of them.
    EXPECT_NE(LiveLine(board).find("  SHA-256 aaaaaaaaaaaa"), std::string::npos) << LiveLine(board);
    ApplyEvent(board,
               {{"event", "line"}, {"lines_sent", 20}, {"lines_total", 40}, {"seconds", 2.0}});
    EXPECT_EQ(LiveLine(board).find("Antwortzeit"), std::string::npos);
    const std::string warning = SlowRepliesText(16.6, std::nullopt);
    ApplyEvent(board, {{"event", "warning"}, {"warning", "slow-replies"}, {"text", warning}});
    // A further line event must move the count on and leave the warning standing.
    ApplyEvent(board,
               {{"event", "line"}, {"lines_sent", 21}, {"lines_total", 40}, {"seconds", 2.1}});
    EXPECT_NE(LiveLine(board).find("21/40"), std::string::npos) << LiveLine(board);
    EXPECT_NE(LiveLine(board).find(warning), std::string::npos) << LiveLine(board);
    // The next board at a station starts without it.
    ApplyEvent(board, {{"event", "start"}, {"lines_total", 40}, {"sha256", nullptr}});
    // The start event has to clear the old warning, and its null sha256 must not leave the former
    // fingerprint in place.
    EXPECT_EQ(LiveLine(board).find("Antwortzeit"), std::string::npos);
    EXPECT_EQ(LiveLine(board).find("SHA-256"), std::string::npos);
}

// A stable name, a link to the tty, and the tty's sysfs entry beside it.
TEST(AdapterLatency, IsReadBesideTheTtyTheNameLeadsTo) {
    TempFolder folder;
    namespace fs = std::filesystem;
    const fs::path root(folder.directory());
    fs::create_directories(root / "dev");
    std::ofstream(root / "dev" / "ttyUSB7").put('\0');
    fs::create_directories(root / "by-id");
    // The link's own name has no entry under class, so the lookup must follow it to ttyUSB7 first.
    fs::create_symlink(root / "dev" / "ttyUSB7", root / "by-id" / "usb-FTDI-A1B2C3-if00-port0");
    fs::create_directories(root / "class" / "ttyUSB7" / "device");
    std::ofstream(root / "class" / "ttyUSB7" / "device" / "latency_timer") << "16\n";
    std::ofstream(root / "dev" / "ttyS3").put('\0');
    // This device folder exists but holds no latency_timer, unlike ttyACM0 below, whose file holds
    // a word instead of a number.
    fs::create_directories(root / "class" / "ttyS3" / "device");
    fs::create_directories(root / "class" / "ttyACM0" / "device");
    std::ofstream(root / "dev" / "ttyACM0").put('\0');
    std::ofstream(root / "class" / "ttyACM0" / "device" / "latency_timer") << "fast\n";
    const std::string tty = (root / "class").string();

    EXPECT_EQ(AdapterLatencyTimerMs((root / "by-id" / "usb-FTDI-A1B2C3-if00-port0").string(), tty),
              16);
    EXPECT_EQ(AdapterLatencyTimerMs((root / "dev" / "ttyUSB7").string(), tty), 16);
    EXPECT_EQ(AdapterLatencyTimerMs((root / "dev" / "ttyS3").string(), tty), std::nullopt)
        << "an on-board UART has none";
    EXPECT_EQ(AdapterLatencyTimerMs((root / "dev" / "ttyACM0").string(), tty), std::nullopt);
    EXPECT_EQ(AdapterLatencyTimerMs((root / "dev" / "gone").string(), tty), std::nullopt);
}

}  // namespace
