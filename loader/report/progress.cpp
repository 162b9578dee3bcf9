/*
 * Turns the events of one or more boards into progress output, either live lines redrawn in place
 * or plain lines one after another. ProgressView::Handle is the way in: ApplyEvent folds the event
 * into that board's BoardState, a banner may follow an outcome, and then Draw or Plain shows the
 * state. The text functions only read a BoardState, so ApplyEvent has to run before them. Draws go
 * out through WriteLiveText, where a newer one may replace one still waiting; the rest goes
 * through WriteText.
 */
#include "report/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "os/terminal.h"
#include "report/display_text.h"
#include "report/loader_texts.h"
#include "report/outcome.h"
#include "report/output_queue.h"
#include "report/station_texts.h"

namespace {

constexpr int BarWidth = 24;
constexpr int Tenths = 10;
// After this long a search adds the hint to check the board and its cable.
constexpr double SearchHintAfterSeconds = 10;

// Rounds down, so 999 of 1000 lines is 99 and 100 is reached with the last line. The product is
// taken in long long, where 100 times an int fits.
int Percent(const BoardState& board) {
    if (board.lines <= 0) return 0;
    return static_cast<int>(100LL * board.sent / board.lines);
}

// The code point starting at text[i], and how many bytes it takes.
char32_t NextCodePoint(const std::string& text, std::size_t i, std::size_t& length) {
    // The lead byte gives the length. A stray continuation byte, or a sequence cut off by the end
    // of the text, counts as one byte and U+FFFD, so a caller's loop moves on by at least one.
    const auto byte = static_cast<unsigned char>(text[i]);
    length = byte < 0x80 ? 1 : byte < 0xE0 ? 2 : byte < 0xF0 ? 3 : 4;
    if (i + length > text.size() || (byte >= 0x80 && byte < 0xC0)) {
        length = 1;
        return 0xFFFD;
    }
    // The mask drops the length bits: for the bytes C3 A4, 0xC3 & 0x1F is 3, and 3 << 6 joined
    // with 0x24 gives U+00E4.
    char32_t code = length == 1 ? byte : byte & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length; ++k) {
        code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    return code;
}

// In terminal columns: 0 for combining and zero-width characters, 2 for the wide East Asian and
// emoji ranges, 1 for the rest, control characters included.
int CodePointWidth(char32_t code) {
    if ((code >= 0x0300 && code <= 0x036F) || (code >= 0x200B && code <= 0x200F)) return 0;
    const bool wide = (code >= 0x1100 && code <= 0x115F) || (code >= 0x2E80 && code <= 0xA4CF) ||
                      (code >= 0xAC00 && code <= 0xD7A3) || (code >= 0xF900 && code <= 0xFAFF) ||
                      (code >= 0xFE30 && code <= 0xFE4F) || (code >= 0xFF00 && code <= 0xFF60) ||
                      (code >= 0xFFE0 && code <= 0xFFE6) || (code >= 0x1F300 && code <= 0x1FAFF) ||
                      (code >= 0x20000 && code <= 0x3FFFD);
    return wide ? 2 : 1;
}

// The text cut to at most columns, by display width.
std::string CutToWidth(const std::string& text, std::size_t columns) {
    std::size_t width = 0;
    for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
        const int w = CodePointWidth(NextCodePoint(text, i, length));
        // A wide character that would pass the edge is left out whole: two of them cut to 3
        // columns leave one. Combining marks after the last character that fits stay, as they add
        // no width.
        if (width + static_cast<std::size_t>(w) > columns) return text.substr(0, i);
        width += static_cast<std::size_t>(w);
    }
    return text;
}

std::string Padded(const std::string& text, std::size_t width) {
    const std::size_t has = DisplayWidth(text);
    return has >= width ? text : text + std::string(width - has, ' ');
}

// A plain line, through the output queue like every other.
[[gnu::format(printf, 2, 3)]] void Print(std::FILE* out, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    // The first vsnprintf uses up its argument list just to measure, so the second needs a copy.
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    // One byte more for the terminating null, taken off again below. A format error gives an empty
    // line, which the queue ignores.
    std::string line(static_cast<std::size_t>(length > 0 ? length : 0) + 1, '\0');
    std::vsnprintf(line.data(), line.size(), format, again);
    va_end(again);
    line.pop_back();
    WriteText(out, line);
}

std::size_t PortWidth(const std::vector<BoardState>& boards) {
    // No narrower than the heading "port" of the summary table.
    std::size_t width = 4;
    for (const BoardState& board : boards) width = std::max(width, DisplayWidth(board.port));
    return width;
}

// "m:ss" (or "h:mm:ss").
std::string FormatDuration(double seconds) {
    // Rounded before it is split, so 59.6 seconds is 1:00 and never 0:60; a negative time counts
    // as 0.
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

}  // namespace

std::size_t DisplayWidth(const std::string& utf8) {
    std::size_t width = 0;
    for (std::size_t i = 0, length = 0; i < utf8.size(); i += length) {
        width += static_cast<std::size_t>(CodePointWidth(NextCodePoint(utf8, i, length)));
    }
    return width;
}

bool LiveLines(std::FILE* stream) {
    const char* term = std::getenv("TERM");
    // A dumb terminal cannot move its cursor, which live lines need; an unset TERM does not rule
    // them out.
    if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
    return IsTerminal(stream);
}

bool ColourLines(std::FILE* stream) {
    // https://no-color.org: set and not empty turns colour off.
    const char* noColour = std::getenv("NO_COLOR");
    if (noColour != nullptr && *noColour != '\0') return false;
    return LiveLines(stream);
}

namespace {

std::string GermanOutcome(const std::string& name) {
    const char* text = OutcomeText(name);
    return text != nullptr ? DisplayText(text) : name;
}

}  // namespace

std::string BoardBanner(const BoardState& board, bool colour, bool bell) {
    const bool good = board.outcome == "success";
    std::string text = DisplayText(good ? station_texts::Loaded : station_texts::Failed);
    text += board.serial ? *board.serial
                         : DisplayText(station_texts::BoardNumber) + std::to_string(board.sequence);
    if (!good) text += "  " + GermanOutcome(board.outcome);
    // Bold white on green or red; the reset comes before the line end, so that the colour stays on
    // this line.
    if (colour) text = (good ? "\x1b[1;97;42m" : "\x1b[1;97;41m") + text + "\x1b[0m";
    if (bell && !good) text += '\a';
    return text + "\n";
}

void ApplyEvent(BoardState& board, const Event& event) {
    const std::string kind = event.value("event", "");
    if (kind == "start") {
        // A station's next board starts from nothing.
        const BoardState counts = board;
        // Port, counts, arming and the discarded notice outlive the board; serial, warning,
        // outcome and the time sending began must not carry over.
        board = BoardState{};
        board.port = counts.port;
        board.loaded = counts.loaded;
        board.failed = counts.failed;
        board.arm = counts.arm;
        board.discarded = counts.discarded;
        board.discardedUntil = counts.discardedUntil;
    }
    if (kind == "waiting" || kind == "summary") {
        board.phase = kind == "waiting" ? BoardPhase::Waiting : BoardPhase::Summary;
        board.loaded = event.value("loaded", 0);
        board.failed = event.value("failed", 0);
        if (kind == "waiting") board.arm = event.value("arm", "");
        // Returns before sequence and the line counts are read, so the state still holds those of
        // the board that ended.
        return;
    }
    if (kind == "discarded") {
        board.discarded = event.value("text", "");
        board.discardedUntil = std::chrono::steady_clock::now() + DiscardedShownFor;
        return;
    }
    if (kind == "armed") return;
    if (kind == "warning") {
        board.warning = event.value("text", "");
        return;
    }
    if (kind == "start" && event.contains("sha256") && event["sha256"].is_string())
        board.fingerprint = event["sha256"].get<std::string>().substr(0, 12);
    if (event.contains("sequence")) board.sequence = event.value("sequence", 0);
    // An absent serial leaves the known one in place, while a null one clears it.
    if (const auto serial = event.find("serial"); serial != event.end()) {
        board.serial =
            serial->is_string() ? std::optional(serial->get<std::string>()) : std::nullopt;
    }
    board.lines = event.value("lines_total", board.lines);
    board.sent = event.value("lines_sent", board.sent);
    board.seconds = event.value("seconds", board.seconds);
    // Unlike the counts above, an estimate is not kept: an event without one sets it back to -1,
    // which hides it.
    board.secondsLeft = event.value("seconds_left", -1);
    if (kind == "searching") {
        board.phase = BoardPhase::Searching;
        board.searched = event.value("seconds", 0.0);
    }
    if (kind == "line") {
        board.phase = BoardPhase::Sending;
        // The pace counts from the first line on, not the search before it.
        if (board.sendingSince < 0) board.sendingSince = board.seconds;
    }
    if (kind == "overdue") {
        board.phase = BoardPhase::Overdue;
        board.overdueLine = event.value("line", 0);
    }
    if (kind == "outcome") {
        board.phase = BoardPhase::Done;
        board.outcome = event.value("outcome", "");
        board.exitStatus = event.value("exit", -1);
        board.messages = event.value("messages", std::vector<std::string>{});
        // A station's counts are current as each board ends.
        if (board.loaded >= 0) (board.outcome == "success" ? board.loaded : board.failed) += 1;
    }
}

namespace {

// What the station waits for, by how its next board is armed.
std::string WaitingText(const BoardState& board) {
    return DisplayText(board.arm == "serial"    ? station_texts::WaitForSerial
                       : board.arm == "adapter" ? station_texts::WaitForAdapter
                                                : station_texts::WaitForAdapterOrEnter);
}

}  // namespace

std::string LiveLine(const BoardState& board, std::size_t portWidth, int columns) {
    std::string line = Padded(board.port, portWidth) + "  ";
    // A negative count means that the board is not at a station.
    const std::string station = board.loaded < 0
                                    ? std::string()
                                    : "  (" + std::to_string(board.loaded) + " loaded, " +
                                          std::to_string(board.failed) + " failed)";
    // The notice covers every phase until its time is up; a later draw then shows the phase again.
    if (!board.discarded.empty() && std::chrono::steady_clock::now() < board.discardedUntil) {
        line += DisplayText(station_texts::InputDiscarded) + board.discarded + station;
        return columns > 0 ? CutToWidth(line, static_cast<std::size_t>(columns)) : line;
    }
    if (board.phase == BoardPhase::Waiting || board.phase == BoardPhase::Summary) {
        line += board.phase == BoardPhase::Waiting ? WaitingText(board) : "station ended";
        line += station;
        return columns > 0 ? CutToWidth(line, static_cast<std::size_t>(columns)) : line;
    }
    // A count past the total (a line of a child read out of turn) fills the bar, no more.
    const int filled =
        board.lines > 0 ? std::clamp(BarWidth * board.sent / board.lines, 0, BarWidth) : 0;
    line += '[';
    line.append(static_cast<std::size_t>(filled), '#');
    line.append(static_cast<std::size_t>(BarWidth - filled), '.');
    line += "] ";
    char counts[96];
    std::snprintf(counts, sizeof counts, "%d/%d  %3d%%  %s", board.sent, board.lines,
                  Percent(board), FormatDuration(board.seconds).c_str());
    line += counts;
    std::string left;
    if (board.secondsLeft >= 0)
        left.append(", ").append(FormatDuration(board.secondsLeft)).append(" left");
    if (!board.warning.empty()) line.append("  ").append(board.warning);
    if (board.phase == BoardPhase::Searching) {
        line.append("  searching").append(left);
        if (!board.fingerprint.empty()) line.append("  SHA-256 ").append(board.fingerprint);
        if (board.searched >= SearchHintAfterSeconds) {
            line.append("  ").append(DisplayText(loader_texts::SearchHint));
        }
    } else if (board.phase == BoardPhase::Overdue) {
        line.append("  line ").append(std::to_string(board.overdueLine)).append(" unanswered");
        line.append(left);
    } else if (board.phase == BoardPhase::Sending && board.sent > 1 && board.lines > board.sent) {
        // The clock starts at the first line, so the sent lines span sent - 1 intervals, and sent
        // > 1 keeps the divisor from being 0. With the first line at 10 s and 11 lines at 15 s the
        // pace is 0.5 s; 89 lines still to go give 44.5 s, shown as 0:45.
        const double pace = (board.seconds - board.sendingSince) / (board.sent - 1);
        line += "  ";
        line += FormatDuration(pace * (board.lines - board.sent));
        line += " left";
    } else if (board.phase == BoardPhase::Done) {
        line += "  ";
        line += GermanOutcome(board.outcome);
    }
    line += station;
    // The cut takes from the end, so the station's counts are lost before the bar is; columns 0
    // means uncut.
    return columns > 0 ? CutToWidth(line, static_cast<std::size_t>(columns)) : line;
}

std::string SummaryTable(const std::vector<BoardState>& boards) {
    const std::size_t portWidth = PortWidth(boards) + 2;
    constexpr std::size_t OutcomeWidth = 24;
    std::string table =
        Padded("port", portWidth) + Padded("outcome", OutcomeWidth) + "lines        time\n";
    for (const BoardState& board : boards) {
        char counts[64];
        // The counts fill 12 columns and one space follows, as wide as the heading "lines" with
        // its 8 spaces.
        std::snprintf(counts, sizeof counts, "%-12s %s",
                      (std::to_string(board.sent) + "/" + std::to_string(board.lines)).c_str(),
                      FormatDuration(board.seconds).c_str());
        table +=
            Padded(board.port, portWidth) + Padded(board.outcome, OutcomeWidth) + counts + "\n";
    }
    return table;
}

// The order of ports fixes the index by which Handle finds a board.
ProgressView::ProgressView(std::FILE* out, bool live, std::vector<std::string> ports)
    : out_(out), live_(live), tenthsShown_(ports.size(), -1) {
    for (std::string& port : ports) {
        BoardState board;
        // Names as typed may hold control characters: shown escaped.
        board.port = Escaped(port);
        boards_.push_back(std::move(board));
    }
}

void ProgressView::AtStation(bool banner, bool colour, bool bell) {
    banner_ = banner;
    colour_ = colour;
    bell_ = bell;
    // Counts that a waiting event has already set are kept; 0 turns on the counting of outcomes in
    // ApplyEvent.
    for (BoardState& board : boards_) {
        if (board.loaded < 0) board.loaded = board.failed = 0;
    }
}

void ProgressView::Handle(std::size_t index, const Event& event) {
    if (index >= boards_.size()) return;
    ApplyEvent(boards_[index], event);
    if (banner_ && out_ != nullptr && event.value("event", "") == "outcome") {
        // The banner on a line of its own, the live lines drawn anew below it.
        Finish();
        std::string banner = BoardBanner(boards_[index], colour_, bell_);
        if (boards_.size() > 1) banner = boards_[index].port + ": " + banner;
        // Kept text, queued after the line end from Finish, so the next draw can replace neither
        // the banner nor the live lines before it.
        WriteText(out_, banner);
    }
    if (live_) {
        Draw();
    } else {
        Plain(boards_[index], event);
    }
}

void ProgressView::Plain(const BoardState& board, const Event& event) {
    if (out_ == nullptr) return;
    const std::string kind = event.value("event", "");
    // Works by address, so board must be an element of boards_, not a copy.
    const std::size_t index = static_cast<std::size_t>(&board - boards_.data());
    if (outcomesOnly_ && kind != "outcome" && kind != "summary") return;
    if (kind == "start") {
        tenthsShown_[index] = -1;
        if (board.fingerprint.empty()) {
            Print(out_, "%s: start, %d lines\n", board.port.c_str(), board.lines);
        } else {
            Print(out_, "%s: start, %d lines, SHA-256 %s\n", board.port.c_str(), board.lines,
                  board.fingerprint.c_str());
        }
    } else if (kind == "warning") {
        Print(out_, "%s: %s\n", board.port.c_str(), board.warning.c_str());
    } else if (kind == "line" && board.lines > 0) {
        const int tenth = board.sent * Tenths / board.lines;
        // Prints once per tenth reached: with 120 lines, 36 sent give 3 and print, while 37 to 47
        // give 3 again and stay silent. A short file skips tenths: 3 lines print at 3, 6 and 10.
        if (tenth > tenthsShown_[index] && tenth > 0) {
            tenthsShown_[index] = tenth;
            Print(out_, "%s: %d/%d lines, %d%%, %s\n", board.port.c_str(), board.sent, board.lines,
                  Percent(board), FormatDuration(board.seconds).c_str());
        }
    } else if (kind == "outcome") {
        Print(out_, "%s: %s, %d/%d lines, %s\n", board.port.c_str(), board.outcome.c_str(),
              board.sent, board.lines, FormatDuration(board.seconds).c_str());
    } else if (kind == "waiting") {
        // The number comes from the event, as ApplyEvent does not store it for a waiting board.
        Print(out_, "%s: %s (board %d; %d loaded, %d failed)\n", board.port.c_str(),
              WaitingText(board).c_str(), event.value("sequence", 0), board.loaded, board.failed);
    } else if (kind == "summary") {
        Print(out_, "%s: station ended, %d loaded, %d failed\n", board.port.c_str(), board.loaded,
              board.failed);
    }
}

void ProgressView::Draw() {
    if (out_ == nullptr) return;
    // Every draw asks for the width anew, and a board's line is drawn at
    // least once a second, so a resized terminal is followed within that.
    const int columns = TerminalColumns(out_);
    const std::size_t portWidth = PortWidth(boards_);
    // Back to the first board's line, then every line anew, each cleared to
    // its end (a shorter line would leave the tail of the longer one). A line
    // one column short of the width never makes the terminal wrap.
    std::string text;
    // The cursor rests on the last board's line, as no line end follows it: with 3 boards it goes
    // up 2.
    if (drawn_ && boards_.size() > 1) {
        text.append("\x1b[").append(std::to_string(boards_.size() - 1)).append("A");
    }
    for (std::size_t i = 0; i < boards_.size(); ++i) {
        // The line is cut before the escape sequences are added, since CutToWidth would count
        // their characters as columns. A width of 0 or 1 leaves it uncut.
        text.append("\r")
            .append(LiveLine(boards_[i], portWidth, columns > 1 ? columns - 1 : 0))
            .append("\x1b[K");
        if (i + 1 < boards_.size()) text += "\n";
    }
    WriteLiveText(out_, text);
    drawn_ = true;
}

void ProgressView::Finish() {
    if (out_ == nullptr) return;
    // Moves off the last live line. With drawn_ cleared, a second call adds no empty line, and the
    // next draw does not move the cursor up over what was written since.
    if (live_ && drawn_) WriteText(out_, "\n");
    drawn_ = false;
}
