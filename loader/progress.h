// Progress of one or several boards as the operator sees it: on a terminal a
// live line per board (bar, lines sent of all, percent, time elapsed and
// left from the pace so far), redrawn in place; elsewhere plain lines, one at
// the start, one at every tenth of the file and one at the outcome. At the
// end of several boards, a table of them.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "events.h"

struct BoardState {
    std::string port;
    std::string phase = "start";  // start, searching, sending, done
    int sent = 0;
    int lines = 0;
    double seconds = 0;
    std::string outcome;  // empty until done
    int exitStatus = -1;
    std::vector<std::string> messages;
};

// Applies one event to the board it names.
void ApplyEvent(BoardState& board, const Event& event);

// The live line: port, bar, counts, percent, elapsed and left.
std::string LiveLine(const BoardState& board);

// "m:ss" (or "h:mm:ss").
std::string FormatDuration(double seconds);

// The table at the end: port, outcome, lines, time.
std::string SummaryTable(const std::vector<BoardState>& boards);

class ProgressView {
public:
    // live: redraw one line per board in place (output is a terminal). With
    // out nullptr it only keeps the boards' state.
    ProgressView(std::FILE* out, bool live, std::vector<std::string> ports);
    // Applies an event of the board at that index (in the order of ports).
    void Handle(std::size_t index, const Event& event);
    const std::vector<BoardState>& boards() const { return boards_; }
    // Ends the live lines, so that what follows starts on a line of its own.
    void Finish();

private:
    void Draw();
    void Plain(const BoardState& board, const Event& event);

    std::FILE* out_;
    bool live_;
    bool drawn_ = false;
    std::vector<BoardState> boards_;
    std::vector<int> tenthsShown_;
};
