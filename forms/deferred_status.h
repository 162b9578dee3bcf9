// When the main window draws the download's status text. Changing and drawing
// the field costs a text layout and a round trip to the display, and a line's
// text is handed over just before the line goes out: drawn at once, it would
// hold up the board's reply. So a text is kept here and drawn in the pause
// after the line's acknowledgement, or earlier: before the next text replaces
// it, before a box opens, when the download ends, and once it has waited
// LateShowMs (a board slow to answer). Every text is drawn. Both toolkits'
// platforms keep one and draw what Take hands out.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

// Well above a line's whole cycle with a board that answers at once, so such
// a board never waits for it, and well below what an operator notices.
inline constexpr int LateShowMs = 30;

class DeferredStatus {
public:
    using Clock = std::chrono::steady_clock;

    // Keeps text to be drawn. A text still waiting must have been taken
    // before (the caller draws it first).
    void Set(std::string_view text, Clock::time_point now = Clock::now());

    // The waiting text, once; nothing when none waits.
    std::optional<std::string> Take();

    // Milliseconds until the waiting text is late, 0 when it is; nothing
    // when none waits.
    std::optional<int> MsUntilLate(Clock::time_point now = Clock::now()) const;

private:
    std::optional<std::string> pending_;
    Clock::time_point setAt_{};
};
