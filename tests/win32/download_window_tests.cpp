// Downloads through the Win32 main window, as an operator runs them: the
// start button pressed by Enter or a click posted to the window, the message
// loop running the download, the simulated boards behind COM1 and COM2, the
// message boxes answered by key presses. Each case checks what the status
// field and the boxes showed and what the board received.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "board_folders_win32.h"
#include "download.h"
#include "firmware.h"
#include "qv27main.h"
#include "serial_link.h"
#include "texts.h"
#include "timer_period_win32.h"
#include "window_support.h"

namespace {

std::vector<std::wstring> ShownLines(const std::vector<std::string>& lines) {
    std::vector<std::wstring> shown;
    for (const auto& line : lines) shown.push_back(Shown(line));
    return shown;
}

std::vector<std::wstring> Joined(std::vector<std::wstring> first,
                                 const std::vector<std::wstring>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// The board behind COM1 with its options, the lines as Velmora8.hex and a
// setting file that names COM1, in the test's folder.
void BoardOnCom1(BoardFixture& board, const std::vector<std::string>& lines,
                 const BoardOptions& options = {}) {
    board.WriteFile(FirmwareFileName, JoinLines(lines));
    board.WriteFile("Velmora8.cfg", "1\r\n");
    board.StartBoard(1, options);
}

// Runs the loop until the download that the last key or click started has
// ended.
bool DownloadEnds(const StatusHistory& status) {
    return PumpUntil([&] { return !status.texts.empty() && !DownloadRunning(); }, 30000);
}

}  // namespace

TEST(Win32Download, WholeDownloadStartedByEnter) {
    BoardFixture board;
    const auto lines = HexLines(5);
    BoardOnCom1(board, lines);

    FormsUnderTest forms;
    StatusHistory status;
    DialogAnswerer answerer;
    ASSERT_EQ(GetFocus(), Form1->Button1);
    PressKey(VK_RETURN);
    ASSERT_TRUE(DownloadEnds(status));

    EXPECT_EQ(status.texts, Joined(Joined({Shown(texts::SearchingController)}, ShownLines(lines)),
                                   {Shown(texts::DownloadFinished)}));
    ASSERT_EQ(answerer.Summary(),
              std::vector<std::wstring>{Titled("Information", texts::TransferSucceeded)});
    const SeenDialog& box = answerer.seen.front();
    EXPECT_EQ(box.icon, "information");
    EXPECT_EQ(box.buttons, std::vector<std::wstring>{L"OK"});
    EXPECT_TRUE(box.centred);
    EXPECT_TRUE(box.everyFormDisabled);
    // Owned by the main window: it stays above it and has no task-bar button.
    EXPECT_EQ(box.owner, Form1->Handle());
    EXPECT_EQ(ShownLines(board.LinesAfter(5)), ShownLines(lines));
    EXPECT_EQ(board.Acknowledgements(), 5);
    EXPECT_EQ(board.ProbesReceived(), 1);
    EXPECT_EQ(TextOf(Form1->Edit1), Shown(texts::DownloadFinished));
    EXPECT_TRUE(IsWindowEnabled(Form1->Handle()));
}

namespace {

// What the program asked of the system timer, through the seam of FinePauses.
int periodsAsked = 0;
int periodsGiven = 0;
UINT lastPeriod = 0;

UINT WINAPI RecordBegin(UINT period) {
    ++periodsAsked;
    lastPeriod = period;
    return 0;
}

UINT WINAPI RecordEnd(UINT period) {
    ++periodsGiven;
    lastPeriod = period;
    return 0;
}

}  // namespace

TEST(Win32Download, FineTimerHeldOnlyWhileADownloadRuns) {
    BoardFixture board;
    const auto lines = HexLines(4);
    BoardOnCom1(board, lines);
    periodsAsked = periodsGiven = 0;
    const TimerPeriodCalls system = ReplaceTimerPeriodCalls({RecordBegin, RecordEnd});
    {
        FormsUnderTest forms;
        StatusHistory status;
        DialogAnswerer answerer;
        // Idle through one tick of Timer1: nothing asked for.
        const int countdown = Countdown;
        ASSERT_TRUE(PumpUntil([&] { return Countdown < countdown; }, 3000));
        EXPECT_EQ(periodsAsked, 0);

        std::vector<int> heldAtText;
        status.onText = [&](const std::wstring& text) {
            heldAtText.push_back(periodsAsked - periodsGiven);
            // A second click while the download runs starts none and asks
            // for nothing more.
            if (text == Shown(lines.front())) Click(Form1->Button1);
        };
        bool heldAtBox = false;
        answerer.onBox = [&](HWND) { heldAtBox = periodsAsked - periodsGiven == 1; };
        PressKey(VK_RETURN);
        ASSERT_TRUE(DownloadEnds(status));
        EXPECT_EQ(heldAtText, std::vector<int>(status.texts.size(), 1));
        EXPECT_TRUE(heldAtBox);
        EXPECT_EQ(periodsAsked, 1);
        EXPECT_EQ(periodsGiven, 1);
        EXPECT_EQ(lastPeriod, 1u);
        EXPECT_EQ(board.Acknowledgements(), 4);

        // Idle again: given back, and not asked for again.
        const int after = Countdown;
        ASSERT_TRUE(PumpUntil([&] { return Countdown < after; }, 3000));
        EXPECT_EQ(periodsAsked, 1);
    }
    ReplaceTimerPeriodCalls(system);
}

struct FailedCase {
    const char* name;
    bool answerProbe;
    int silentFromLine;
    bool portUnopenable;
    int linesShown;
    std::vector<std::wstring> dialogs;
    std::string firstIcon;
};

void PrintTo(const FailedCase& c, std::ostream* out) { *out << c.name; }

class Win32FailedDownload : public ::testing::TestWithParam<FailedCase> {};

TEST_P(Win32FailedDownload, ShowsTheCauseAndSendsNoMore) {
    const FailedCase& failed = GetParam();
    BoardFixture board;
    const auto lines = HexLines(5);
    board.WriteFile(FirmwareFileName, JoinLines(lines));
    // No setting file: the tool starts on COM2.
    BoardOptions options;
    options.answerProbe = failed.answerProbe;
    options.silentFromLine = failed.silentFromLine;
    board.StartBoard(2, options);
    std::optional<UnopenablePort> unopenable;
    if (failed.portUnopenable) unopenable.emplace(2);

    FormsUnderTest forms;
    StatusHistory status;
    DialogAnswerer answerer(VK_ESCAPE);
    FastTicker ticker;
    Click(Form1->Button1);
    ASSERT_TRUE(DownloadEnds(status));

    const std::vector<std::string> shown(lines.begin(), lines.begin() + failed.linesShown);
    auto expected = Joined({Shown(texts::SearchingController)}, ShownLines(shown));
    // A search that failed clears the field; a failed line stays in it.
    if (failed.linesShown == 0) expected.push_back(L"");
    EXPECT_EQ(status.texts, expected);
    EXPECT_EQ(answerer.Summary(), failed.dialogs);
    ASSERT_FALSE(answerer.seen.empty());
    EXPECT_EQ(answerer.seen.front().icon, failed.firstIcon);
    if (!failed.portUnopenable) {
        EXPECT_EQ(ShownLines(board.LinesAfter(failed.linesShown - 1)), ShownLines(shown));
        EXPECT_EQ(board.Acknowledgements(), failed.linesShown > 0 ? failed.linesShown - 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Win32Download, Win32FailedDownload,
    ::testing::Values(
        FailedCase{"Line3Unanswered",
                   true,
                   3,
                   false,
                   3,
                   {Titled("Fehler", texts::TransmissionError)},
                   "error"},
        FailedCase{"BoardSilent", false, 0, false, 0, {Titled("Fehler", texts::NoAnswer)}, "error"},
        FailedCase{"PortUnopenable",
                   true,
                   0,
                   true,
                   0,
                   {Shown(texts::PortErrorCaption) + L": " +
                        Shown(std::string(texts::PortErrorBefore) + "COM2" + texts::PortErrorAfter),
                    Titled("Fehler", texts::NoAnswer)},
                   "error"}),
    [](const auto& param) { return std::string(param.param.name); });

class Win32CancelDuringTransfer : public ::testing::TestWithParam<bool> {};

TEST_P(Win32CancelDuringTransfer, StopsAfterTheLineInFlight) {
    const bool byEscape = GetParam();
    BoardFixture board;
    const auto lines = HexLines(6);
    BoardOptions options;
    // Slow enough replies that the operator's cancel lands in line 2's wait.
    options.replyDelayMs = 30;
    BoardOnCom1(board, lines, options);

    FormsUnderTest forms;
    StatusHistory status;
    DialogAnswerer answerer;
    const std::wstring secondLine = Shown(lines[1]);
    status.onText = [&](const std::wstring& text) {
        if (text != secondLine) return;
        if (byEscape) {
            PressKey(VK_ESCAPE);
        } else {
            Click(Form1->BitBtn1);
        }
    };
    PressKey(VK_RETURN);
    ASSERT_TRUE(DownloadEnds(status));

    const auto sent = ShownLines({lines[0], lines[1]});
    EXPECT_EQ(status.texts, Joined(Joined({Shown(texts::SearchingController)}, sent),
                                   {Shown(texts::DownloadCancelled)}));
    EXPECT_EQ(answerer.Summary(),
              std::vector<std::wstring>{Titled("Information", texts::TransferCancelled)});
    ASSERT_FALSE(answerer.seen.empty());
    EXPECT_EQ(answerer.seen.front().icon, "information");
    EXPECT_EQ(ShownLines(board.LinesAfter(2)), sent);
    EXPECT_EQ(board.Acknowledgements(), 2);
}

INSTANTIATE_TEST_SUITE_P(Win32Download, Win32CancelDuringTransfer, ::testing::Values(false, true),
                         [](const auto& param) {
                             return std::string(param.param ? "EscPressed" : "AbbrechenClicked");
                         });

TEST(Win32Download, EscWhileSearchingClearsTheFieldWithoutABox) {
    BoardFixture board;
    BoardOptions options;
    options.answerProbe = false;
    BoardOnCom1(board, HexLines(2), options);

    FormsUnderTest forms;
    StatusHistory status;
    DialogAnswerer answerer;
    status.onText = [](const std::wstring& text) {
        if (text == Shown(texts::SearchingController)) PressKey(VK_ESCAPE, Form1->Button1);
    };
    PressKey(VK_RETURN);
    ASSERT_TRUE(DownloadEnds(status));

    EXPECT_EQ(status.texts, (std::vector<std::wstring>{Shown(texts::SearchingController), L""}));
    EXPECT_TRUE(answerer.seen.empty());
    // The real one-second tick never ran the search out.
    EXPECT_GT(Countdown, 0);
}

class Win32ClosingDuringDownload : public ::testing::TestWithParam<bool> {};

TEST_P(Win32ClosingDuringDownload, EndsItWithoutABoxAndCloses) {
    const bool byBeenden = GetParam();
    BoardFixture board;
    const auto lines = HexLines(20);
    BoardOptions options;
    options.replyDelayMs = 20;
    BoardOnCom1(board, lines, options);

    FormsUnderTest forms;
    StatusHistory status;
    DialogAnswerer answerer;
    bool portOpenWhileRunning = false;
    const std::wstring secondLine = Shown(lines[1]);
    status.onText = [&](const std::wstring& text) {
        if (text != secondLine) return;
        portOpenWhileRunning = PortIsOpen == 1;
        if (byBeenden) {
            ChooseMenu(Form1->Handle(), "Beenden");
        } else {
            PostMessageW(Form1->Handle(), WM_CLOSE, 0, 0);
        }
    };
    Click(Form1->Button1);
    ASSERT_TRUE(PumpUntil([] { return QuitCode != -1; }));

    EXPECT_EQ(QuitCode, 0);
    EXPECT_TRUE(portOpenWhileRunning);
    EXPECT_EQ(PortIsOpen, 0);
    EXPECT_FALSE(DownloadRunning());
    EXPECT_FALSE(IsWindowVisible(Form1->Handle()));
    EXPECT_TRUE(answerer.seen.empty());
    EXPECT_LT(board.Lines().size(), lines.size());
}

INSTANTIATE_TEST_SUITE_P(Win32Download, Win32ClosingDuringDownload, ::testing::Values(false, true),
                         [](const auto& param) {
                             return std::string(param.param ? "Beenden" : "CloseBox");
                         });

TEST(Win32Download, SecondClickDuringADownloadIsIgnored) {
    BoardFixture board;
    const auto lines = HexLines(4);
    BoardOnCom1(board, lines);

    FormsUnderTest forms;
    StatusHistory status;
    DialogAnswerer answerer;
    const std::wstring firstLine = Shown(lines[0]);
    status.onText = [&](const std::wstring& text) {
        if (text == firstLine) Click(Form1->Button1);
    };
    Click(Form1->Button1);
    ASSERT_TRUE(DownloadEnds(status));
    PumpPending();

    EXPECT_EQ(status.texts, Joined(Joined({Shown(texts::SearchingController)}, ShownLines(lines)),
                                   {Shown(texts::DownloadFinished)}));
    EXPECT_EQ(answerer.Summary(),
              std::vector<std::wstring>{Titled("Information", texts::TransferSucceeded)});
    EXPECT_EQ(board.ProbesReceived(), 1);
    EXPECT_EQ(board.Acknowledgements(), 4);
}

struct DrawnCase {
    const char* name;
    int replyDelayMs;
    int silentFromLine;
    int linesShown;
    // Acknowledgements the board may have had beyond the line's own index
    // when the line is drawn: 1 when it may wait for the pause after its
    // own, 0 when it must be drawn while its reply is still awaited.
    int acknowledgedBeyond;
};

void PrintTo(const DrawnCase& c, std::ostream* out) { *out << c.name; }

class Win32LineDrawn : public ::testing::TestWithParam<DrawnCase> {};

TEST_P(Win32LineDrawn, WhileItsReplyIsAwaitedOrInThePauseAfterIt) {
    const DrawnCase& drawn = GetParam();
    BoardFixture board;
    const auto lines = HexLines(4);
    BoardOptions options;
    options.replyDelayMs = drawn.replyDelayMs;
    options.silentFromLine = drawn.silentFromLine;
    BoardOnCom1(board, lines, options);

    FormsUnderTest forms;
    StatusHistory status;
    DialogAnswerer answerer;
    FastTicker ticker;
    struct Moment {
        int acknowledgements;
        bool waitRunning;
    };
    std::vector<Moment> moments(lines.size(), Moment{-1, false});
    status.onText = [&](const std::wstring& text) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (text == Shown(lines[i])) moments[i] = {board.Acknowledgements(), Countdown > 0};
        }
    };
    Click(Form1->Button1);
    ASSERT_TRUE(DownloadEnds(status));

    ASSERT_GT(status.texts.size(), static_cast<std::size_t>(drawn.linesShown));
    const std::vector<std::string> shown(lines.begin(), lines.begin() + drawn.linesShown);
    const std::vector<std::wstring> texts(status.texts.begin() + 1,
                                          status.texts.begin() + 1 + drawn.linesShown);
    EXPECT_EQ(texts, ShownLines(shown));
    for (int i = 0; i < drawn.linesShown; ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        EXPECT_LE(moments[i].acknowledgements, i + drawn.acknowledgedBeyond);
        EXPECT_TRUE(moments[i].waitRunning);
    }
}

INSTANTIATE_TEST_SUITE_P(Win32Download, Win32LineDrawn,
                         ::testing::Values(DrawnCase{"AnsweredAtOnce", 0, 0, 4, 1},
                                           DrawnCase{"AnsweredLate", 200, 0, 4, 0},
                                           DrawnCase{"Line3Unanswered", 0, 3, 3, 1}),
                         [](const auto& param) { return std::string(param.param.name); });
