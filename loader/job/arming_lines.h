// The splitting of the station's standard input into lines: what a barcode
// reader or the operator types, each line ended by CR, LF or CR LF. It runs
// in time linear in the input whatever comes: bytes are looked at once, and
// of a line no more than MaxSerialLength characters are kept; a longer line
// is handed out, at its end, as too long, without its text.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

// The longest serial number a board can have.
inline constexpr std::size_t MaxSerialLength = 64;

struct InputLine {
    std::string text;      // without its end; empty when too long
    bool tooLong = false;  // more than MaxSerialLength characters
    bool operator==(const InputLine&) const = default;
};

class InputLines {
public:
    // Takes bytes as they came from the input.
    void Feed(std::string_view bytes);
    // The input has ended: a line without its end still counts as a line.
    void End();
    bool Ended() const { return ended_; }
    // The oldest whole line not yet taken, or nothing.
    std::optional<InputLine> Take();
    // Forgets every line and half line and that the input ended: as fresh.
    void Clear();

private:
    void EndLine();

    std::deque<InputLine> lines_;
    InputLine current_;
    bool currentStarted_ = false;
    bool lastWasCr_ = false;
    bool ended_ = false;
};
