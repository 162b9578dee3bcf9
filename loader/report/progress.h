// Progress of one or several boards as the operator sees it: on a terminal a
// live line per board (bar, lines sent of all, percent, time elapsed and
// left from the pace so far), redrawn in place; elsewhere plain lines, one at
// the start, one at every tenth of the file and one at the outcome. At a
// station its counts, and on a terminal a banner at each board's end. At
// the end of several boards, a table of them.
#pragma once

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "report/events.h"

// Where a board stands, by the last of its events that moves it on (the
// event names of events.h stay the JSON's).
enum class BoardPhase {
    Start,      // "start": its job began
    Searching,  // "searching": the probe is out, the board has not answered
    Sending,    // "line": its lines go out
    Overdue,    // "overdue": the reply to the line under way is late
    Done,       // "outcome": it has ended
    Waiting,    // "waiting": a station waits for its next board
    Summary,    // "summary": the station has ended
};

struct BoardState {
    std::string port;
    BoardPhase phase = BoardPhase::Start;
    int sent = 0;
    int lines = 0;
    double seconds = 0;
    double sendingSince = -1;  // the seconds when the first line was acknowledged
    double searched = 0;       // seconds the search has waited so far
    int secondsLeft = -1;      // of the search or of the overdue reply's wait
    int overdueLine = 0;
    std::string outcome;  // empty until done
    int exitStatus = -1;
    std::vector<std::string> messages;
    std::string fingerprint;  // the first 12 hex digits of the file's SHA-256
    std::string warning;      // the warning given (a slow adapter), shown beside the bar
    // At a station: boards loaded and failed so far, counted as each ends;
    // -1 elsewhere.
    int loaded = -1;
    int failed = -1;
    // At a station: the board's number and serial, how the next is armed
    // ("serial", "adapter", "adapter-or-enter"), and input discarded while a
    // board was busy, shown until discardedUntil.
    int sequence = 0;
    std::optional<std::string> serial;
    std::string arm;
    std::string discarded;
    std::chrono::steady_clock::time_point discardedUntil{};
};

// How long the live line tells of discarded input.
inline constexpr auto DiscardedShownFor = std::chrono::seconds(3);

// Applies one event to the board it names.
void ApplyEvent(BoardState& board, const Event& event);

// The live line: at a station waiting for the next board, that and the
// counts so far; otherwise port, bar, counts, percent, elapsed and left; the port
// padded to portWidth columns, the whole cut to at most columns (0: uncut).
std::string LiveLine(const BoardState& board, std::size_t portWidth = 0, int columns = 0);

// Columns the UTF-8 text takes on a terminal (wide characters two, combining
// marks none).
std::size_t DisplayWidth(const std::string& utf8);

// True when progress is drawn live on the stream: a terminal that is not dumb.
bool LiveLines(std::FILE* stream);
// True when a live stream may have colours as well: NO_COLOR not set.
bool ColourLines(std::FILE* stream);

// A board's end at a station in a line read from afar: "GELADEN  SN-004711"
// or "FEHLER   SN-004712  Baugruppe antwortet nicht!", green or red when
// colour, with the terminal's bell after a failure when bell.
std::string BoardBanner(const BoardState& board, bool colour, bool bell);

// The table at the end: port, outcome, lines, time.
std::string SummaryTable(const std::vector<BoardState>& boards);

class ProgressView {
public:
    // live: redraw one line per board in place (output is a terminal). With
    // out nullptr it only keeps the boards' state.
    ProgressView(std::FILE* out, bool live, std::vector<std::string> ports);
    // Plain lines of the outcomes only (--quiet).
    void OutcomesOnly() { outcomesOnly_ = true; }
    // A station's boards: counts from the start, and with banner (on a
    // terminal, dumb ones too) a banner at each board's end, in colour when
    // colour; bell: rung on failure.
    void AtStation(bool banner, bool colour, bool bell);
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
    bool outcomesOnly_ = false;
    bool banner_ = false;
    bool colour_ = false;
    bool bell_ = false;
    std::vector<BoardState> boards_;
    std::vector<int> tenthsShown_;
};
