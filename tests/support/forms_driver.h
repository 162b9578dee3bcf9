// What the window tests of both toolkits drive the four windows with,
// declared once: a fresh set of the windows on a clean engine, a stand-in
// for the one-second tick that runs a wait out in milliseconds, the status
// field's history, and the tool's texts as the windows show them, a box's
// among them. Each toolkit's test support implements it (Qt in tests/gui,
// Win32 in tests/win32) and names in its own shown_text.h the types its
// windows hold their texts in; the build's include path picks that header.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "shown_text.h"
#include "window_scenarios.h"

// The tool's code page 1252 bytes as the windows should show them.
ShownText Shown(std::string_view cp1252);

// The lines as the windows show them.
inline ShownTexts ShownLines(const std::vector<std::string>& lines) {
    ShownTexts shown;
    for (const std::string& line : lines) shown.push_back(Shown(line));
    return shown;
}

// A message box as the answerer's Summary lists it, "Fehler:
// Übertragungsfehler", from its title and text in code page 1252; a
// carriage return in the text breaks the line as the toolkit's boxes break
// it (Windows' at the carriage return itself, Qt's at a line feed).
ShownText Titled(std::string_view title, std::string_view text);

// The boxes as the answerer's Summary must list them.
inline ShownTexts Summary(const std::vector<ExpectedBox>& boxes) {
    ShownTexts summary;
    for (const ExpectedBox& box : boxes) summary.push_back(Titled(box.title, box.text));
    return summary;
}

// Creates the four windows as the program does, on an engine reset to its
// state at start-up, none of them shown yet; destroys them and resets the
// engine again.
class FormsUnderTest {
public:
    FormsUnderTest();
    ~FormsUnderTest();
    FormsUnderTest(const FormsUnderTest&) = delete;
    FormsUnderTest& operator=(const FormsUnderTest&) = delete;

    // Shows the main window as the program shows it at its start and waits,
    // a few seconds at most, until it is the active window (the one that
    // takes the keys); false when it did not become that.
    bool ShowMainWindow();
};

// Lowers the countdown as Timer1 would, as often as the toolkit's shortest
// timer goes: once a millisecond with Qt, every 10 ms with Win32.
class FastTicker {
public:
    FastTicker();
    ~FastTicker();
    FastTicker(const FastTicker&) = delete;
    FastTicker& operator=(const FastTicker&) = delete;

private:
    struct Timer;
    std::unique_ptr<Timer> timer_;
};

// Every text the main window's status field took, in order, as the toolkit
// tells it: Qt a change of the text, Win32 every text set, the same one
// again too. onText, when set, runs with each as the field takes it, before
// it is painted.
class StatusHistory {
public:
    StatusHistory();
    ~StatusHistory();
    StatusHistory(const StatusHistory&) = delete;
    StatusHistory& operator=(const StatusHistory&) = delete;

    ShownTexts texts;
    std::function<void(const ShownText&)> onText;

private:
    struct Watch;
    std::unique_ptr<Watch> watch_;
};
