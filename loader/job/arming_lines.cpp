/*
 * Cuts a byte stream that may arrive in pieces into finished lines, queued in order for Take; the
 * half line and the last CR survive between Feed calls, so a CR LF split across two still ends one
 * line.
 */
#include "job/arming_lines.h"

void InputLines::EndLine() {
    lines_.push_back(std::move(current_));
    current_ = InputLine{};
    currentStarted_ = false;
}

void InputLines::Feed(std::string_view bytes) {
    for (const char c : bytes) {
        if (c == '\n' && lastWasCr_) {
            // The LF of a CR LF: that line has ended already.
            lastWasCr_ = false;
            continue;
        }
        lastWasCr_ = c == '\r';
        if (c == '\r' || c == '\n') {
            EndLine();
            continue;
        }
        currentStarted_ = true;
        if (current_.tooLong) continue;
        // The 64th character still fits; the 65th marks the line and drops its text.
        if (current_.text.size() == MaxSerialLength) {
            current_.tooLong = true;
            current_.text.clear();
            continue;
        }
        current_.text += c;
    }
}

void InputLines::End() {
    if (currentStarted_) EndLine();
    ended_ = true;
}

std::optional<InputLine> InputLines::Take() {
    if (lines_.empty()) return std::nullopt;
    InputLine line = std::move(lines_.front());
    lines_.pop_front();
    return line;
}

void InputLines::Clear() { *this = InputLines{}; }
