// The downloads that the window tests of both toolkits run through the main
// window, as rows of tables: how the test's folder and board are set up,
// what the operator does and when, and what the status field, the message
// boxes and the board must show for it. The texts are the tool's code page
// 1252 bytes; each toolkit's driver shows them as its window would, takes
// the operator's steps its own way (a key, a click, a menu) and reads what
// its window showed. Plain C++ that knows no toolkit, so that the Qt tests
// and the Win32 tests under Wine build the same file.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "board_fixture.h"
#include "board_options.h"
#include "platform.h"

// What the operator does to the main window.
enum class Step {
    None,
    PressEnter,     // Enter on the control with the focus (at first the start button)
    ClickStart,     // a click on "Download starten"
    PressEscape,    // Esc
    ClickCancel,    // a click on "Abbrechen"
    CloseWindow,    // the window's close box
    ChooseBeenden,  // the menu item "Beenden"
};

// A message box as the operator must see it: its title, its text and its
// icon (mtError the error icon, mtInformation the information icon), with
// the one button OK, centred on the screen.
struct ExpectedBox {
    std::string title;
    std::string text;
    TMsgDlgType icon = mtError;
};

struct WindowScenario {
    const char* name = "";

    // The set-up. Velmora8.hex holds `lines` data records. On port 1 the
    // setting file names COM1; on port 2 there is none, and the tool starts
    // on COM2. The board behind the port plays `board`, or the port is there
    // but cannot be opened.
    int lines = 5;
    int port = 1;
    BoardOptions board = {};
    bool portUnopenable = false;

    // The operator's steps: the one that starts the download, and one more
    // taken as the status field shows line `stepAtLine` (1-based; 0 the
    // search's text). Boxes are answered by Esc or by Enter. With the fast
    // ticker the waits run out in milliseconds instead of minutes.
    Step start = Step::ClickStart;
    Step step = Step::None;
    int stepAtLine = 0;
    bool answerByEscape = false;
    bool fastTicker = false;

    // What it must show: the search's text, the first `linesShown` lines,
    // then `lastStatus` (nullptr: the last line shown stays in the field);
    // these boxes, in order; and the board must have taken exactly the lines
    // shown, `acknowledged` of them acknowledged, and one probe when it
    // answers it.
    int linesShown = 0;
    const char* lastStatus = nullptr;
    std::vector<ExpectedBox> boxes = {};
    int acknowledged = 0;
};

// A failing row is named by its name (GoogleTest streams the case).
std::ostream& operator<<(std::ostream& out, const WindowScenario& scenario);

// Downloads that end while the window stays open: the whole file, a second
// click ignored, each way one fails, a cancel by click and by Esc, Esc while
// searching.
const std::vector<WindowScenario>& DownloadScenarios();
// Its row of that name; throws std::out_of_range when there is none.
const WindowScenario& DownloadScenarioNamed(std::string_view name);

// Downloads ended by closing the main window while a line's reply is
// awaited: by the close box and by "Beenden". The window closes, nothing is
// shown, the port is closed, and the board took fewer lines than the file
// holds.
const std::vector<WindowScenario>& ClosingScenarios();

// Downloads whose every status text must be drawn, each line while its reply
// is awaited or in the pause after it: the board may have taken at most
// `acknowledgedBeyond` acknowledgements beyond the line's index when the line
// is drawn (1: it may be drawn in the pause after its own, 0: it must be
// drawn while its reply is still awaited).
struct DrawnScenario : WindowScenario {
    int acknowledgedBeyond = 1;
};
const std::vector<DrawnScenario>& DrawnScenarios();

// The scenario's firmware lines, as Velmora8.hex holds them.
std::vector<std::string> FirmwareLines(const WindowScenario& scenario);

// The status text at which the second step is taken.
std::string StepText(const WindowScenario& scenario);

// Every text the status field must take, in order.
std::vector<std::string> ExpectedStatus(const WindowScenario& scenario);

// The lines the board must have taken.
std::vector<std::string> ExpectedReceived(const WindowScenario& scenario);

// Writes Velmora8.hex and, on port 1, the setting file into the test's folder
// and starts the board behind the scenario's port, unless the port is to be
// unopenable: that each driver makes its own system's way.
void PrepareFolder(BoardFixture& board, const WindowScenario& scenario);
