// What the board answered, as velmora8-load keeps it: the reply each line
// must get (--expect-reply), the replies counted by their byte, their waits
// measured, and the warning for an adapter that holds them back. Against
// simulated boards on real pseudo-terminals.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "case_name.h"
#include "loader_helpers.h"
#include "loader_process.h"

namespace {

using namespace std::chrono_literals;

// Reads loads.log back and returns its single record. The count is checked with EXPECT because an
// ASSERT cannot stand in a function that returns a value. With no record it hands back an empty
// object, so that back() is not called on an empty vector and the caller's own checks fail
// instead.
Json OnlyRecord(const BoardFixture& folder) {
    const auto records = LogRecords(folder.ReadFile("loads.log"));
    EXPECT_EQ(records.size(), 1u);
    return records.empty() ? Json::object() : records.back();
}

// --- the expected reply ----------------------------------------------------

struct ReplyCase : NamedCase {
    // How the simulated board behaves; {} leaves it at its defaults, which answer each line with
    // K.
    BoardOptions board;
    std::vector<std::string> arguments;
    // 10 when a line was refused, 0 when the download went through; the test chooses its checks by
    // it.
    int exitStatus;
    // For a refused download this is also the number of the refused line, as nothing follows it.
    int linesAtTheBoard;   // lines the board received
    int acknowledgements;  // of them acknowledged
    std::string message;   // the last message; empty for none looked at
    Json replies;
};

// Loader is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second Test base.
class ExpectReply : public Loader, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(ExpectReply, ARefusedLineEndsTheDownloadBeforeItsAcknowledgement) {
    const ReplyCase& c = GetParam();
    const auto lines = Firmware(11);  // 12 lines
    WriteFirmware(lines);
    PtyBoard board(c.board);
    std::vector<std::string> arguments{"--port", board.path(), "--json", "--log", "loads.log"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());

    const LoaderResult result = RunLoader(arguments, 20);

    // Fatal, because the checks below read an outcome and a log record that a run ended otherwise
    // may not have written.
    ASSERT_EQ(result.exitStatus, c.exitStatus) << result.err << result.out;
    // The board gets no byte more once the loader has let go of the port.
    EXPECT_TRUE(board.board.WaitForLines(c.linesAtTheBoard, 2s));
    // The exact count catches a further line sent after the refusal.
    EXPECT_EQ(board.board.Lines().size(), static_cast<std::size_t>(c.linesAtTheBoard));
    EXPECT_EQ(board.board.Acknowledgements(), c.acknowledgements);
    // Zero for the refused downloads too: the acknowledgement withheld from the refused line is
    // not counted as a missing one.
    EXPECT_EQ(board.board.MissingAcknowledgements(), 0);
    const Json outcome = OutcomeOf(result);
    const Json record = OnlyRecord(folder);
    EXPECT_EQ(outcome["replies"], c.replies);
    EXPECT_EQ(record["replies"], c.replies);
    EXPECT_EQ(record["lines_sent"], c.acknowledgements);
    if (c.exitStatus == 10) {
        EXPECT_EQ(outcome["outcome"], "line-refused");
        EXPECT_EQ(outcome["line"], c.linesAtTheBoard);
        EXPECT_EQ(record["line"], c.linesAtTheBoard);
        // Compared as a whole array, so a second message beside the refusal would fail the case.
        EXPECT_EQ(outcome["messages"], Json::array({c.message}));
    } else {
        EXPECT_EQ(outcome["outcome"], "success");
    }
}

BoardOptions Replying(const std::string& reply) {
    BoardOptions options;
    options.lineReply = reply;
    return options;
}

// Lines count from 1. The named line gets 0x15 and the others keep the default K, so NakAt(7) on
// 12 lines gives 11 K and one NAK if the loader goes on to the end.
BoardOptions NakAt(int line) {
    BoardOptions options;
    options.nakLine = line;
    return options;
}

// "K" and "0x4b" name the same byte and must give the same result. The message shows the refused
// reply in hex even when it is printable: an A is reported as 0x41.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExpectReply,
    ::testing::Values(
        ReplyCase{"ANakBoard",
                  Replying("\x15"),
                  {"--expect-reply", "K"},
                  10,
                  1,
                  0,
                  "Zeile 1 von der Baugruppe abgelehnt (Antwort 0x15)!",
                  {{"\x15", 1}}},
        ReplyCase{"ABoardThatNaksLine7",
                  NakAt(7),
                  {"--expect-reply", "K"},
                  10,
                  7,
                  6,
                  "Zeile 7 von der Baugruppe abgelehnt (Antwort 0x15)!",
                  {{"K", 6}, {"\x15", 1}}},
        ReplyCase{"TheByteByItsHexValue",
                  NakAt(7),
                  {"--expect-reply", "0x4b"},
                  10,
                  7,
                  6,
                  "Zeile 7 von der Baugruppe abgelehnt (Antwort 0x15)!",
                  {{"K", 6}, {"\x15", 1}}},
        ReplyCase{"ABoardThatAcksWithAnother",
                  Replying("A"),
                  {"--expect-reply", "0x06"},
                  10,
                  1,
                  0,
                  "Zeile 1 von der Baugruppe abgelehnt (Antwort 0x41)!",
                  {{"A", 1}}},
        // Without the option any reply will do, as in the windows; the NAK
        // is kept as evidence all the same.
        ReplyCase{
            "WithoutTheOptionANakIsAReply", NakAt(7), {}, 0, 12, 12, "", {{"K", 11}, {"\x15", 1}}},
        ReplyCase{
            "TheExpectedReplyEveryTime", {}, {"--expect-reply", "K"}, 0, 12, 12, "", {{"K", 12}}}),
    CaseName());

TEST_F(Loader, AStationGoesOnAfterARefusedBoard) {
    WriteFirmware(Firmware(3));
    BoardOptions options;
    options.nakLine = 2;
    PtyBoard board(options);
    LoaderProcess loader(
        {"--port", board.path(), "--repeat", "--count", "2", "--expect-reply", "K", "--json"},
        /*outOnTerminal=*/true);
    // Enter must not be typed before the loader waits: input that arrives during a load is taken
    // out and does not start the next one.
    ASSERT_TRUE(loader.WaitForOut("\"event\":\"waiting\"")) << loader.OutSoFar();
    loader.Type("\r");
    const LoaderResult result = loader.Finish();

    // A run over several loads ends with 8 when boards failed, not with the 10 a single refused
    // load gives.
    EXPECT_EQ(result.exitStatus, 8) << result.err;
    std::vector<std::string> outcomes;
    for (const Json& event : TerminalJsonLines(result.out)) {
        if (event.value("event", "") == "outcome") outcomes.push_back(event["outcome"]);
    }
    // The second board is loaded from its probe on, as the first was.
    EXPECT_EQ(outcomes, (std::vector<std::string>{"line-refused", "line-refused"}));
    EXPECT_EQ(board.board.Probes(), 2);
}

// --- the replies counted and timed ---------------------------------------

TEST_F(Loader, RepliesAreCountedByTheirByte) {
    const auto lines = Firmware(9);  // 10 lines
    WriteFirmware(lines);
    BoardOptions options;
    // Handed out one byte a line and begun again after the fourth. Ten lines make two full rounds
    // and two more K: 2 * 2 + 2 = 6 K, 2 A and 2 of 0x01.
    options.lineReply = std::string("KKA\x01", 4);
    options.cycleReply = true;
    PtyBoard board(options);

    const LoaderResult result =
        RunLoader({"--port", board.path(), "--json", "--log", "loads.log"}, 20);

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    // K, K, A, 0x01, K, K, A, 0x01, K, K.
    const Json expected = {{"K", 6}, {"A", 2}, {"\x01", 2}};
    EXPECT_EQ(OutcomeOf(result)["replies"], expected);
    EXPECT_EQ(OnlyRecord(folder)["replies"], expected);
    // Parsing undoes the escape, so the raw text of the log is searched for it.
    EXPECT_TRUE(Contains(folder.ReadFile("loads.log"), "\"\\u0001\":2")) << "written as \\u00NN";
}

struct WaitCase : NamedCase {
    int delayMs;
    bool warned;
};

class ReplyWait : public Loader, public ::testing::WithParamInterface<WaitCase> {};

// A board at the pace of a real line that waits a known time before each
// reply: the figures are that time, the line's own time on the wire not in
// them; the warning comes once, beyond 8 ms over 20 lines.
TEST_P(ReplyWait, IsMeasuredFromTheLastByteOnTheWire) {
    const WaitCase& c = GetParam();
    // Enough lines for the warning, which needs 20, so that the delay alone decides between the
    // two cases.
    const auto lines = ShortFirmware(23);  // 24 lines
    WriteFirmware(lines);
    BoardOptions options;
    options.pace9600 = true;
    options.replyDelayMs = c.delayMs;
    PtyBoard board(options);

    const LoaderResult result =
        RunLoader({"--port", board.path(), "--json", "--log", "loads.log"}, 30);

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const Json record = OnlyRecord(folder);
    const Json& ms = record["reply_ms"];
    // The reply's own byte takes 1.04 ms on the wire.
    const double expected = c.delayMs + 1.04;
    // The 1.04 ms are ten bits (start, eight data, stop) at 9600 baud. A delay of 15 ms gives
    // 16.04 expected, so a median from 14.04 to 18.04 passes.
    EXPECT_NEAR(ms["median"].get<double>(), expected, 2.0) << ms;
    EXPECT_GE(ms["p95"].get<double>(), ms["median"].get<double>());
    EXPECT_GE(ms["max"].get<double>(), ms["p95"].get<double>());
    // The maximum gets more room than the median, since a single late wake-up of either process
    // moves it.
    EXPECT_LE(ms["max"].get<double>(), expected + 10) << ms;
    EXPECT_EQ(OutcomeOf(result)["reply_ms"], ms);
    const auto warnings = EventsOf(result, "warning");
    if (!c.warned) {
        EXPECT_TRUE(warnings.empty()) << result.out;
        // Without a warning the record has no such key at all, rather than an empty array.
        EXPECT_FALSE(record.contains("warnings"));
        return;
    }
    ASSERT_EQ(warnings.size(), 1u) << result.out;
    const std::string text = warnings[0]["text"];
    // rfind from position 0 tests for a prefix. The figure between the two fixed parts of the text
    // varies from run to run and is checked through median_ms.
    EXPECT_EQ(text.rfind("Antwortzeit im Median ", 0), 0u) << text;
    EXPECT_TRUE(Contains(text, " ms: USB-Adapter mit Latenz-Timer? Auf 1 ms stellen.")) << text;
    EXPECT_FALSE(warnings[0].contains("latency_timer_ms")) << "a pty has no latency timer";
    EXPECT_NEAR(warnings[0]["median_ms"].get<double>(), expected, 2.0);
    EXPECT_EQ(record["warnings"], Json::array({text}));
    EXPECT_EQ(OutcomeOf(result)["warnings"], Json::array({text}));
}

// The expected medians, 2.04 and 16.04 ms, lie well to either side of the 8 ms limit, so the
// tolerance of 2 ms cannot carry a case across it.
INSTANTIATE_TEST_SUITE_P(Cases, ReplyWait,
                         ::testing::Values(WaitCase{"Quick", 1, false},
                                           WaitCase{"HeldBack", 15, true}),
                         CaseName());

// Without --json the warning is a plain line led by the port. 22 lines at about 13 ms meet both
// conditions, and counting the matches shows that it is not repeated.
TEST_F(Loader, ThePlainLinesShowTheWarning) {
    WriteFirmware(ShortFirmware(21));
    BoardOptions options;
    options.pace9600 = true;
    options.replyDelayMs = 12;
    PtyBoard board(options);

    const LoaderResult result = RunLoader({"--port", board.path()}, 30);

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    std::size_t shown = 0;
    for (const std::string& line : result.OutLines()) {
        if (line.rfind(board.path() + ": Antwortzeit im Median ", 0) == 0) ++shown;
    }
    EXPECT_EQ(shown, 1u) << result.out;
}

TEST_F(Loader, FewerThan20LinesGiveNoWarning) {
    WriteFirmware(ShortFirmware(18));  // 19 lines
    BoardOptions options;
    options.pace9600 = true;
    options.replyDelayMs = 15;
    PtyBoard board(options);

    const LoaderResult result = RunLoader({"--port", board.path(), "--json"}, 30);

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(EventsOf(result, "warning").empty()) << result.out;
    // The median is beyond the limit, so it was the number of lines, one short of 20, that held
    // the warning back.
    EXPECT_GT(OutcomeOf(result)["reply_ms"]["median"].get<double>(), 8.0);
}

TEST_F(Loader, AnOutcomeWithoutRepliesSaysSo) {
    WriteFirmware(Firmware(2));
    BoardOptions options;
    // The download ends at the probe, before a line is sent, so there is no reply to count or
    // time: the counts are an empty object and the times null.
    options.answerProbe = false;
    PtyBoard board(options);
    const LoaderResult result =
        RunLoader({"--port", board.path(), "--json", "--wait", "1", "--log", "loads.log"}, 20);
    ASSERT_EQ(result.exitStatus, 3) << result.err;
    EXPECT_EQ(OutcomeOf(result)["replies"], Json::object());
    EXPECT_TRUE(OnlyRecord(folder)["reply_ms"].is_null());
}

}  // namespace

namespace {

// Several boards at once: each board's own process gets the checks too.
TEST_F(Loader, SeveralBoardsEachRefuseTheLineTheirBoardRefuses) {
    const auto lines = Firmware(5);
    WriteFirmware(lines);
    PtyBoard good;
    BoardOptions nak;
    nak.nakLine = 3;
    PtyBoard refusing(nak);

    const LoaderResult result = RunLoader({"--port", good.path(), "--port", refusing.path(),
                                           "--expect-reply", "K", "--json", "--log", "loads.log"},
                                          30);

    // One failed board is enough for 8, although the other was loaded.
    EXPECT_EQ(result.exitStatus, 8) << result.err;
    // Keyed by port, because boards loaded at the same time may finish in either order.
    std::map<std::string, std::string> outcomes;
    for (const Json& event : EventsOf(result, "outcome"))
        outcomes[event["port"]] = event["outcome"];
    EXPECT_EQ(outcomes[good.path()], "success");
    EXPECT_EQ(outcomes[refusing.path()], "line-refused");
    EXPECT_TRUE(refusing.board.WaitForLines(3, 2s));
    EXPECT_EQ(refusing.board.Acknowledgements(), 2);
    for (const Json& record : LogRecords(folder.ReadFile("loads.log")))
        EXPECT_TRUE(record["replies"].contains("K")) << record;
}

// The expected digest has the right form, 64 hex digits, but is not that of the firmware written
// here. The image must be turned down before a port gets a byte, the probe included.
TEST_F(Loader, SeveralBoardsGetNothingOfAnotherImage) {
    WriteFirmware(Firmware(5));
    PtyBoard first;
    PtyBoard second;

    const LoaderResult result =
        RunLoader({"--port", first.path(), "--port", second.path(), "--expect-sha256",
                   std::string(64, 'f'), "--log", "loads.log"},
                  30);

    EXPECT_EQ(result.exitStatus, 6) << result.err;
    EXPECT_EQ(first.board.RawReceived(), "");
    EXPECT_EQ(second.board.RawReceived(), "");
    const auto records = LogRecords(folder.ReadFile("loads.log"));
    // Each board gets its own record even though nothing was sent. The count is fatal because the
    // loop below would pass on an empty log.
    ASSERT_EQ(records.size(), 2u);
    for (const Json& record : records) EXPECT_EQ(record["expected_sha256"], std::string(64, 'f'));
}

}  // namespace
