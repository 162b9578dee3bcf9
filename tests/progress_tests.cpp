// The loader's live line, from the events a board's download reports.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "case_name.h"
#include "loader_helpers.h"
#include "report/events.h"
#include "report/progress.h"

namespace {

// Applies the events in order to a fresh board, so the state depends on nothing but the list. The
// port is set by hand because the live line begins with it.
BoardState After(const std::vector<Event>& events) {
    BoardState board;
    board.port = "COM1";
    for (const Event& event : events) ApplyEvent(board, event);
    return board;
}

// With 100 lines in total, the lines sent and the percentage are the same number.
const Event Start = {{"event", "start"}, {"lines_total", 100}};

// The time left is given in whole seconds and shown as minutes and seconds: 176 becomes 2:56.
Event Searching(double seconds, int left) {
    return {{"event", "searching"}, {"seconds", seconds}, {"seconds_left", left}};
}

// The seconds run on from the search and do not restart with the first line, which is why the pace
// test below begins its lines at 30.
Event Line(int sent, double seconds) {
    return {{"event", "line"}, {"lines_sent", sent}, {"lines_total", 100}, {"seconds", seconds}};
}

// Where a board stands after its events: only the events that move it on
// change its phase; a warning, discarded input or the arming leave it, and
// a station's next start begins from nothing.
struct PhaseCase : NamedCase {
    std::vector<Event> events;
    BoardPhase phase;
};

class BoardPhases : public ::testing::TestWithParam<PhaseCase> {};

TEST_P(BoardPhases, FollowsTheEventsThatMoveTheBoardOn) {
    EXPECT_EQ(After(GetParam().events).phase, GetParam().phase);
}

const Event Overdue = {{"event", "overdue"}, {"line", 2}, {"seconds_left", 50}};
const Event Ended = {{"event", "outcome"}, {"outcome", "success"}, {"exit", 0}};
const Event Waiting = {{"event", "waiting"}, {"sequence", 2}, {"arm", "adapter"}};
const Event Warning = {{"event", "warning"}, {"warning", "slow-replies"}, {"text", "slow"}};
const Event Discarded = {{"event", "discarded"}, {"text", "SN-1"}};
const Event Armed = {{"event", "armed"}, {"by", "line"}};
const Event Summary = {{"event", "summary"}, {"loaded", 1}, {"failed", 0}};

INSTANTIATE_TEST_SUITE_P(
    Events, BoardPhases,
    ::testing::Values(
        PhaseCase{"NoneYet", {}, BoardPhase::Start},
        PhaseCase{"Started", {Start}, BoardPhase::Start},
        PhaseCase{"Searching", {Start, Searching(1, 179)}, BoardPhase::Searching},
        PhaseCase{"Sending", {Start, Searching(1, 179), Line(1, 2)}, BoardPhase::Sending},
        PhaseCase{"Overdue", {Start, Line(1, 2), Overdue}, BoardPhase::Overdue},
        PhaseCase{"SendingAgainAfterTheLateReply",
                  {Start, Line(1, 2), Overdue, Line(2, 9)},
                  BoardPhase::Sending},
        PhaseCase{"Done", {Start, Line(1, 2), Ended}, BoardPhase::Done},
        PhaseCase{"AWarningLeavesIt", {Start, Line(1, 2), Warning}, BoardPhase::Sending},
        PhaseCase{"Waiting", {Start, Ended, Waiting}, BoardPhase::Waiting},
        PhaseCase{"DiscardedAndArmedLeaveIt",
                  {Start, Ended, Waiting, Discarded, Armed},
                  BoardPhase::Waiting},
        PhaseCase{
            "TheNextBoardStartsAfresh", {Start, Ended, Waiting, Armed, Start}, BoardPhase::Start},
        PhaseCase{"StationEnded", {Start, Ended, Waiting, Summary}, BoardPhase::Summary}),
    CaseName{});

TEST(LiveLine, SearchingCountsTheProbeDownAndGivesTheHintAfterTenSeconds) {
    // The values lie on both sides of the ten seconds: 4 s in, the hint would come too early; 11 s
    // in, it has to be there. The countdown shows in both.
    const std::string early = LiveLine(After({Start, Searching(4, 176)}));
    EXPECT_TRUE(Contains(early, "searching, 2:56 left")) << early;
    EXPECT_FALSE(Contains(early, "DIP-Schalter")) << early;

    const std::string late = LiveLine(After({Start, Searching(11, 169)}));
    EXPECT_TRUE(Contains(late, "searching, 2:49 left")) << late;
    EXPECT_TRUE(Contains(late,
                         "Baugruppe eingeschaltet, DIP-Schalter 8 auf ON, Kabel an dieser "
                         "Schnittstelle?"))
        << late;
}

TEST(LiveLine, TimeLeftComesFromTheTransfersPaceNotTheSearch) {
    // Thirty seconds of searching, then a line a tenth of a second.
    const std::string line =
        LiveLine(After({Start, Searching(30, 150), Line(1, 30), Line(11, 31)}));
    EXPECT_TRUE(Contains(line, "11/100")) << line;
    EXPECT_TRUE(Contains(line, "0:09 left")) << line;  // 89 lines at 0.1 s
}

TEST(LiveLine, AnOverdueReplyShowsItsLineAndCountsItsMinuteDown) {
    const Event overdue = {{"event", "overdue"}, {"line", 7}, {"seconds_left", 41}};
    const std::string line = LiveLine(After({Start, Line(6, 1), overdue}));
    EXPECT_TRUE(Contains(line, "line 7 unanswered, 0:41 left")) << line;
}

TEST(LiveLine, IsCutToTheColumnsByDisplayWidth) {
    BoardState board = After({Start, Line(50, 5)});
    // Twelve columns wide but 14 bytes long, since both umlauts take two bytes; a cut that counted
    // bytes would end too early. The literal is split because the "f" and the "2" would be read as
    // further digits of the hex escapes before them.
    board.port =
        "Pr\xC3\xBC"
        "fstand-\xC3\x84"
        "2";
    for (const int columns : {20, 39}) {
        const std::string line = LiveLine(board, 0, columns);
        // Equal, not merely at most: the line has to fill the columns it is given.
        EXPECT_EQ(DisplayWidth(line), static_cast<std::size_t>(columns)) << line;
    }
    // Split for the same reason, as "a" is a hex digit. Two columns for the first character and
    // one for the second make 3.
    EXPECT_EQ(DisplayWidth("\xE6\xBC\xA2"
                           "a"),
              3u)
        << "a wide character takes two columns";
}

struct WaitCase : NamedCase {
    const char* arm;  // as the waiting event names it
    // Only the middle of the line; the test adds the port before it and the counts after it.
    std::string text;
};

class StationWait : public ::testing::TestWithParam<WaitCase> {};

TEST_P(StationWait, SaysHowTheNextBoardIsArmedAndTheCountSoFar) {
    // The counts are taken from this event: the one failed board appears in no other event of the
    // list.
    const Event waiting = {{"event", "waiting"},
                           {"sequence", 3},
                           {"loaded", 1},
                           {"failed", 1},
                           {"arm", GetParam().arm}};
    const Event outcome = {{"event", "outcome"}, {"outcome", "success"}, {"lines_sent", 100}};
    const BoardState between = After({Start, Line(100, 9), outcome, waiting});
    const std::string wait = LiveLine(between);
    EXPECT_EQ(wait, "COM1  " + GetParam().text + "  (1 loaded, 1 failed)");

    // The next start clears the lines, the outcome and the wait of the board before, but must keep
    // the station's counts.
    const std::string next =
        LiveLine(After({Start, Line(100, 9), outcome, waiting, Start, Searching(1, 179)}));
    // The board before ended at 100 lines, so a transfer that was not reset would show here.
    EXPECT_TRUE(Contains(next, "0/100    0%")) << next;
    EXPECT_TRUE(Contains(next, "searching, 2:59 left")) << next;
    EXPECT_TRUE(Contains(next, "(1 loaded, 1 failed)")) << next;
    EXPECT_FALSE(Contains(next, "Geladen")) << next;
}

// Each value of arm has its own wording; only "adapter-or-enter" also offers the Enter key. The
// literals are split after \xA4 because "c" is a hex digit.
INSTANTIATE_TEST_SUITE_P(LiveLine, StationWait,
                         ::testing::Values(WaitCase{"Serial", "serial",
                                                    "N\xC3\xA4"
                                                    "chste Baugruppe: Seriennummer scannen"},
                                           WaitCase{"SeveralPorts", "adapter",
                                                    "N\xC3\xA4"
                                                    "chste Baugruppe: Adapter neu stecken"},
                                           WaitCase{
                                               "OnePort", "adapter-or-enter",
                                               "N\xC3\xA4"
                                               "chste Baugruppe: Adapter neu stecken oder Enter"}),
                         CaseName());

// A station's counts as each board ends, not only once the next is awaited.
TEST(LiveLine, AStationsCountsAreCurrentAtEachOutcome) {
    BoardState board;
    // No waiting event supplies counts here, so they start at 0 and each outcome has to raise one
    // of them itself.
    board.loaded = 0;
    board.failed = 0;
    // Two successes and one failure give 2 and 1. The same board goes through all three starts, so
    // a start that reset the counts would leave 1 and 0. The last outcome is a success, hence
    // "Geladen" in the line.
    for (const char* outcome : {"success", "no-answer", "success"}) {
        ApplyEvent(board, Start);
        ApplyEvent(board, {{"event", "outcome"}, {"outcome", outcome}, {"lines_sent", 0}});
    }
    const std::string line = LiveLine(board);
    EXPECT_TRUE(Contains(line, "(2 loaded, 1 failed)")) << line;
    EXPECT_TRUE(Contains(line, "Geladen")) << line;
}

TEST(LiveLine, InputDiscardedDuringABoardIsShownForThreeSeconds) {
    BoardState board = After({Start, Line(5, 9)});
    ApplyEvent(board, {{"event", "discarded"}, {"sequence", 1}, {"text", "SN-7"}});
    // Progress that arrives while the notice is up must not remove it, but must still be counted:
    // 10/100 shows once the notice has gone.
    ApplyEvent(board, Line(10, 10));
    EXPECT_EQ(LiveLine(board), "COM1  Eingabe verworfen, Baugruppe noch in Arbeit: SN-7");
    // Moves the end of the notice to the present in place of a wait of three seconds. The clock
    // may not have advanced when LiveLine reads it, so a time equal to the end has to count as
    // over.
    board.discardedUntil = std::chrono::steady_clock::now();
    EXPECT_TRUE(Contains(LiveLine(board), "10/100")) << "after its three seconds";
}

struct BannerCase : NamedCase {
    const char* outcome;
    // Empty for a board without a serial number; the event then carries null, and the banner names
    // the board by its sequence number.
    std::optional<std::string> serial;
    bool colour;
    // Allows the bell but does not demand it: only a failed board rings, so "Loaded" has it on and
    // still expects no \a.
    bool bell;
    std::string banner;
};

class Banner : public ::testing::TestWithParam<BannerCase> {};

TEST_P(Banner, ShowsTheBoardsEndAtAGlance) {
    const BannerCase& c = GetParam();
    BoardState board;
    ApplyEvent(board, {{"event", "outcome"},
                       {"outcome", c.outcome},
                       {"sequence", 12},
                       {"serial", c.serial ? Json(*c.serial) : Json(nullptr)}});
    EXPECT_EQ(BoardBanner(board, c.colour, c.bell), c.banner);
}

// GELADEN is followed by two spaces and FEHLER by three, so the serial numbers begin in the same
// column. The colour is reset before the bell and the line feed, so that it does not run on into
// the next line. Only a failure adds its reason in words.
INSTANTIATE_TEST_SUITE_P(
    Station, Banner,
    ::testing::Values(
        BannerCase{"Loaded", "success", "SN-004711", false, true, "GELADEN  SN-004711\n"},
        BannerCase{"Failed", "no-answer", "SN-004712", false, false,
                   "FEHLER   SN-004712  Baugruppe antwortet nicht!\n"},
        BannerCase{"LoadedInGreen", "success", "SN-1", true, false,
                   "\x1b[1;97;42mGELADEN  SN-1\x1b[0m\n"},
        BannerCase{"FailedInRedWithTheBell", "port-went-away", "SN-2", true, true,
                   "\x1b[1;97;41mFEHLER   SN-2  Verbindung unterbrochen!\x1b[0m\a\n"},
        BannerCase{"NoSerialGivesTheNumber", "serial-already-loaded", std::nullopt, false, true,
                   "FEHLER   Baugruppe 12  Seriennummer bereits geladen!\a\n"}),
    CaseName());

}  // namespace
