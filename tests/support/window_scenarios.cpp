#include "window_scenarios.h"

#include <stdexcept>

#include "download.h"
#include "firmware.h"
#include "port_error_text.h"
#include "port_setting.h"
#include "texts.h"

namespace {

constexpr char ErrorTitle[] = "Fehler";
constexpr char InformationTitle[] = "Information";

// The boards of the rows below. (BoardOptions cannot be written with
// designated initialisers: not every member of it has a default.)
BoardOptions SilentFromLine(int line) {
    BoardOptions options;
    options.silentFromLine = line;
    return options;
}

BoardOptions Silent() {
    BoardOptions options;
    options.answerProbe = false;
    return options;
}

BoardOptions RepliesAfter(int milliseconds) {
    BoardOptions options;
    options.replyDelayMs = milliseconds;
    return options;
}

// The scenario as a download of the whole file: every line shown, taken and
// acknowledged, then the success box.
WindowScenario Whole(WindowScenario scenario) {
    scenario.linesShown = scenario.lines;
    scenario.lastStatus = texts::DownloadFinished;
    scenario.boxes = {{InformationTitle, texts::TransferSucceeded, mtInformation}};
    scenario.acknowledged = scenario.lines;
    return scenario;
}

// Replies slow enough that the cancel lands in line 2's wait: that line goes
// out whole and is acknowledged, nothing follows it.
WindowScenario CancelledBy(const char* name, Step start, Step cancel) {
    return {.name = name,
            .lines = 6,
            .board = RepliesAfter(30),
            .start = start,
            .step = cancel,
            .stepAtLine = 2,
            .linesShown = 2,
            .lastStatus = texts::DownloadCancelled,
            .boxes = {{InformationTitle, texts::TransferCancelled, mtInformation}},
            .acknowledged = 2};
}

// Closed while line 2's reply is awaited, of twenty slow ones.
WindowScenario ClosedBy(const char* name, Step close) {
    return {.name = name, .lines = 20, .board = RepliesAfter(20), .step = close, .stepAtLine = 2};
}

}  // namespace

const std::vector<WindowScenario>& DownloadScenarios() {
    static const std::vector<WindowScenario> scenarios{
        Whole({.name = "WholeDownloadStartedByEnter", .start = Step::PressEnter}),
        Whole({.name = "SecondClickDuringTheDownloadIsIgnored",
               .lines = 4,
               .step = Step::ClickStart,
               .stepAtLine = 1}),
        // No setting file in these three: the tool starts on COM2.
        {.name = "Line3Unanswered",
         .port = 2,
         .board = SilentFromLine(3),
         .answerByEscape = true,
         .fastTicker = true,
         .linesShown = 3,
         .boxes = {{ErrorTitle, texts::TransmissionError, mtError}},
         .acknowledged = 2},
        // A search that failed clears the field; a failed line stays in it.
        {.name = "BoardSilent",
         .port = 2,
         .board = Silent(),
         .answerByEscape = true,
         .fastTicker = true,
         .lastStatus = "",
         .boxes = {{ErrorTitle, texts::NoAnswer, mtError}}},
        {.name = "PortUnopenable",
         .port = 2,
         .portUnopenable = true,
         .answerByEscape = true,
         .fastTicker = true,
         .lastStatus = "",
         .boxes = {{PortErrorCaptionText, PortErrorText("COM2"), mtError},
                   {ErrorTitle, texts::NoAnswer, mtError}}},
        CancelledBy("AbbrechenClicked", Step::ClickStart, Step::ClickCancel),
        CancelledBy("EscPressed", Step::PressEnter, Step::PressEscape),
        // Without the fast ticker: the search ends by the Esc alone.
        {.name = "EscWhileSearchingClearsTheFieldWithoutABox",
         .lines = 2,
         .board = Silent(),
         .start = Step::PressEnter,
         .step = Step::PressEscape,
         .stepAtLine = 0,
         .lastStatus = ""},
    };
    return scenarios;
}

const WindowScenario& DownloadScenarioNamed(std::string_view name) {
    for (const auto& scenario : DownloadScenarios()) {
        if (scenario.name == name) return scenario;
    }
    throw std::out_of_range("no download scenario " + std::string(name));
}

const std::vector<WindowScenario>& ClosingScenarios() {
    static const std::vector<WindowScenario> scenarios{
        ClosedBy("CloseBox", Step::CloseWindow),
        ClosedBy("Beenden", Step::ChooseBeenden),
    };
    return scenarios;
}

const std::vector<DrawnScenario>& DrawnScenarios() {
    static const std::vector<DrawnScenario> scenarios{
        {Whole({.name = "AnsweredAtOnce", .lines = 4}), 1},
        {Whole({.name = "AnsweredLate", .lines = 4, .board = RepliesAfter(200)}), 0},
        {{.name = "Line3Unanswered",
          .lines = 4,
          .board = SilentFromLine(3),
          .fastTicker = true,
          .linesShown = 3,
          .boxes = {{ErrorTitle, texts::TransmissionError, mtError}},
          .acknowledged = 2},
         1},
    };
    return scenarios;
}

std::vector<std::string> FirmwareLines(const WindowScenario& scenario) {
    return HexLines(scenario.lines);
}

std::string StepText(const WindowScenario& scenario) {
    if (scenario.stepAtLine == 0) return texts::SearchingController;
    return FirmwareLines(scenario).at(static_cast<std::size_t>(scenario.stepAtLine - 1));
}

std::vector<std::string> ExpectedStatus(const WindowScenario& scenario) {
    std::vector<std::string> status{texts::SearchingController};
    for (const auto& line : ExpectedReceived(scenario)) status.push_back(line);
    if (scenario.lastStatus != nullptr) status.emplace_back(scenario.lastStatus);
    return status;
}

std::vector<std::string> ExpectedReceived(const WindowScenario& scenario) {
    auto lines = FirmwareLines(scenario);
    lines.resize(static_cast<std::size_t>(scenario.linesShown));
    return lines;
}

void PrepareFolder(BoardFixture& board, const WindowScenario& scenario) {
    board.WriteFile(FirmwareFileName, JoinLines(FirmwareLines(scenario)));
    if (scenario.port == 1) board.WriteFile(PortSettingFileName, "1\r\n");
    if (!scenario.portUnopenable) board.StartBoard(scenario.port, scenario.board);
}

std::ostream& operator<<(std::ostream& out, const WindowScenario& scenario) {
    return out << scenario.name;
}
