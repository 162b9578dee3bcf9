// The loader's live line, from the events a board's download reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "events.h"
#include "loader_helpers.h"
#include "progress.h"

namespace {

BoardState After(const std::vector<Event>& events) {
    BoardState board;
    board.port = "COM1";
    for (const Event& event : events) ApplyEvent(board, event);
    return board;
}

const Event Start = {{"event", "start"}, {"lines_total", 100}};

Event Searching(double seconds, int left) {
    return {{"event", "searching"}, {"seconds", seconds}, {"seconds_left", left}};
}

Event Line(int sent, double seconds) {
    return {{"event", "line"}, {"lines_sent", sent}, {"lines_total", 100}, {"seconds", seconds}};
}

TEST(LiveLine, SearchingCountsTheProbeDownAndGivesTheHintAfterTenSeconds) {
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
    board.port =
        "Pr\xC3\xBC"
        "fstand-\xC3\x84"
        "2";
    for (const int columns : {20, 39}) {
        const std::string line = LiveLine(board, 0, columns);
        EXPECT_EQ(DisplayWidth(line), static_cast<std::size_t>(columns)) << line;
    }
    EXPECT_EQ(DisplayWidth("\xE6\xBC\xA2"
                           "a"),
              3u)
        << "a wide character takes two columns";
}

TEST(LiveLine, AStationShowsItsWaitAndTheCountSoFarAndTheNextBoardStartsFromNothing) {
    const Event waiting = {{"event", "waiting"}, {"sequence", 3}, {"loaded", 1}, {"failed", 1}};
    const Event outcome = {{"event", "outcome"}, {"outcome", "success"}, {"lines_sent", 100}};
    const BoardState between = After({Start, Line(100, 9), outcome, waiting});
    const std::string wait = LiveLine(between);
    EXPECT_TRUE(Contains(wait, "waiting for the next board")) << wait;
    EXPECT_TRUE(Contains(wait, "(1 loaded, 1 failed)")) << wait;

    const std::string next =
        LiveLine(After({Start, Line(100, 9), outcome, waiting, Start, Searching(1, 179)}));
    EXPECT_TRUE(Contains(next, "0/100    0%")) << next;
    EXPECT_TRUE(Contains(next, "searching, 2:59 left")) << next;
    EXPECT_TRUE(Contains(next, "(1 loaded, 1 failed)")) << next;
    EXPECT_FALSE(Contains(next, "success")) << next;
}

}  // namespace
