/*
 * Folds board events into per-board state and turns that state into text. ProgressView::Handle
 * applies an event first and prints afterwards, so the output shows the new counts: Draw repaints
 * the boards' lines on a live terminal, Plain prints a line for selected events elsewhere. Draw
 * leaves the cursor on the last board's line, so Finish has to come before other output.
 */
#include "progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr int BarWidth = 24;
constexpr int Tenths = 10;

// Rounds down, so 199 of 200 lines is 99% and 100% waits for the last line. The 64-bit product
// keeps a large line count from overflowing.
int Percent(const BoardState& board) {
    if (board.lines <= 0) return 0;
    return static_cast<int>(100LL * board.sent / board.lines);
}

// Pads but never cuts: a longer text comes back whole and pushes its row out of line.
std::string Padded(const std::string& text, std::size_t width) {
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::size_t PortWidth(const std::vector<BoardState>& boards) {
    // Four is the width of the heading "port", the least the column needs.
    std::size_t width = 4;
    for (const BoardState& board : boards) width = std::max(width, board.port.size());
    return width;
}

}  // namespace

// A key the event lacks keeps the board's former value, so an event need carry only what changed.
// A kind not named here leaves the phase as it was.
void ApplyEvent(BoardState& board, const Event& event) {
    const std::string kind = event.value("event", "");
    board.lines = event.value("lines", board.lines);
    board.sent = event.value("sent", board.sent);
    board.seconds = event.value("seconds", board.seconds);
    if (kind == "searching") board.phase = "searching";
    if (kind == "line") board.phase = "sending";
    if (kind == "outcome") {
        board.phase = "done";
        board.outcome = event.value("outcome", "");
        board.exitStatus = event.value("exit", -1);
        board.messages = event.value("messages", std::vector<std::string>{});
    }
}

std::string FormatDuration(double seconds) {
    // Rounding comes before the split, so 59.6 seconds gives "1:00" and not "0:60"; 3725 gives
    // "1:02:05". Negative times count as zero.
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

std::string LiveLine(const BoardState& board) {
    std::string line = board.port + "  ";
    // Rounded down to whole cells: 50 of 200 lines fill 6 of 24. While the total is unknown (0)
    // the bar stays empty.
    const int filled = board.lines > 0 ? BarWidth * board.sent / board.lines : 0;
    line += '[';
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(BarWidth - filled), '.');
    line += "] ";
    char counts[96];
    std::snprintf(counts, sizeof counts, "%d/%d  %3d%%  %s", board.sent, board.lines,
                  Percent(board), FormatDuration(board.seconds).c_str());
    line += counts;
    if (board.phase == "searching") {
        line += "  searching for the board";
    } else if (board.phase == "sending" && board.sent > 0 && board.lines > board.sent) {
        // The average time per line so far, times the lines left: 30 seconds for 50 of 200 lines
        // gives 0.6 * 150, shown as "1:30 left". The condition above keeps sent from being zero
        // here.
        const double left = board.seconds / board.sent * (board.lines - board.sent);
        line += "  ";
        line += FormatDuration(left);
        line += " left";
    } else if (board.phase == "done") {
        line += "  ";
        line += board.outcome;
    }
    return line;
}

std::string SummaryTable(const std::vector<BoardState>& boards) {
    const std::size_t portWidth = PortWidth(boards) + 2;
    constexpr std::size_t OutcomeWidth = 24;
    std::string table =
        Padded("port", portWidth) + Padded("outcome", OutcomeWidth) + "lines        time\n";
    for (const BoardState& board : boards) {
        char counts[64];
        // Twelve characters and a space match "lines" with its eight spaces in the heading, so the
        // times stand under "time".
        std::snprintf(counts, sizeof counts, "%-12s %s",
                      (std::to_string(board.sent) + "/" + std::to_string(board.lines)).c_str(),
                      FormatDuration(board.seconds).c_str());
        table +=
            Padded(board.port, portWidth) + Padded(board.outcome, OutcomeWidth) + counts + "\n";
    }
    return table;
}

// tenthsShown_ runs parallel to boards_; -1 means no tenth printed yet.
ProgressView::ProgressView(std::FILE* out, bool live, std::vector<std::string> ports)
    : out_(out), live_(live), tenthsShown_(ports.size(), -1) {
    for (std::string& port : ports) {
        BoardState board;
        board.port = std::move(port);
        boards_.push_back(std::move(board));
    }
}

void ProgressView::Handle(std::size_t index, const Event& event) {
    if (index >= boards_.size()) return;
    ApplyEvent(boards_[index], event);
    if (live_) {
        Draw();
    } else {
        Plain(boards_[index], event);
    }
}

void ProgressView::Plain(const BoardState& board, const Event& event) {
    if (out_ == nullptr) return;
    const std::string kind = event.value("event", "");
    // The index comes from the address, so board must be an element of boards_ itself, not a copy.
    const std::size_t index = static_cast<std::size_t>(&board - boards_.data());
    if (kind == "start") {
        std::fprintf(out_, "%s: start, %d lines\n", board.port.c_str(), board.lines);
    } else if (kind == "line" && board.lines > 0) {
        // Of 200 lines, 19 sent is tenth 0 and prints nothing, 20 is tenth 1 and prints once. An
        // event that jumps several tenths prints only the newest.
        const int tenth = board.sent * Tenths / board.lines;
        if (tenth > tenthsShown_[index] && tenth > 0) {
            tenthsShown_[index] = tenth;
            std::fprintf(out_, "%s: %d/%d lines, %d%%, %s\n", board.port.c_str(), board.sent,
                         board.lines, Percent(board), FormatDuration(board.seconds).c_str());
        }
    } else if (kind == "outcome") {
        std::fprintf(out_, "%s: %s, %d/%d lines, %s\n", board.port.c_str(), board.outcome.c_str(),
                     board.sent, board.lines, FormatDuration(board.seconds).c_str());
    }
    std::fflush(out_);
}

void ProgressView::Draw() {
    if (out_ == nullptr) return;
    // Back to the first board's line, then every line anew, each cleared to
    // its end (a shorter line would leave the tail of the longer one).
    if (drawn_ && boards_.size() > 1) std::fprintf(out_, "\x1b[%zuA", boards_.size() - 1);
    for (std::size_t i = 0; i < boards_.size(); ++i) {
        std::fprintf(out_, "\r%s\x1b[K%s", LiveLine(boards_[i]).c_str(),
                     i + 1 < boards_.size() ? "\n" : "");
    }
    drawn_ = true;
    std::fflush(out_);
}

void ProgressView::Finish() {
    if (out_ == nullptr) return;
    if (live_ && drawn_) std::fputc('\n', out_);
    // A second Finish then adds no blank line, and a later Draw does not move up over text printed
    // in between.
    drawn_ = false;
    std::fflush(out_);
}
