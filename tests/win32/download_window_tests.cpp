// Downloads through the Win32 main window, as an operator runs them: the
// start button pressed by Enter or a click posted to the window, the message
// loop running the download, the simulated boards behind COM1 and COM2, the
// message boxes answered by key presses. The scenarios and what the window
// must show in each are the tables both toolkits run (window_scenarios.h);
// this file takes their steps as the system posts them and reads what the
// Win32 window showed.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "board_folders_win32.h"
#include "case_name.h"
#include "download.h"
#include "firmware.h"
#include "form_texts.h"
#include "qv27main.h"
#include "serial_link.h"
#include "texts.h"
#include "timer_period_win32.h"
#include "window_scenarios.h"
#include "window_support.h"

namespace {

std::string IconOf(TMsgDlgType kind) { return kind == mtError ? "error" : "information"; }

// The operator's step, posted as the system posts it.
void Take(Step step) {
    switch (step) {
        case Step::None:
            break;
        case Step::PressEnter:
            PressKey(VK_RETURN);
            break;
        case Step::ClickStart:
            Click(Form1->Button1);
            break;
        case Step::PressEscape:
            PressKey(VK_ESCAPE);
            break;
        case Step::ClickCancel:
            Click(Form1->BitBtn1);
            break;
        case Step::CloseWindow:
            PostMessageW(Form1->Handle(), WM_CLOSE, 0, 0);
            break;
        case Step::ChooseBeenden:
            ChooseMenu(Form1->Handle(), "Beenden");
            break;
    }
}

// The windows of one scenario, the main one shown (shown: it became the
// active window), with what watches them; the scenario's second step is
// taken once the status field shows its text, and onText, when set, runs
// with each text the field takes.
struct Watched {
    explicit Watched(const WindowScenario& scenario)
        : answerer(scenario.answerByEscape ? VK_ESCAPE : VK_RETURN) {
        if (scenario.portUnopenable) unopenable.emplace(scenario.port);
        if (scenario.fastTicker) ticker.emplace();
        const std::wstring stepText =
            scenario.step == Step::None ? std::wstring() : Shown(StepText(scenario));
        status.onText = [this, stepText, step = scenario.step](const std::wstring& text) {
            if (step != Step::None && text == stepText) Take(step);
            if (onText) onText(text);
        };
    }

    std::optional<UnopenablePort> unopenable;
    FormsUnderTest forms;
    bool shown = forms.ShowMainWindow();
    StatusHistory status;
    DialogAnswerer answerer;
    std::optional<FastTicker> ticker;
    std::function<void(const std::wstring&)> onText;
};

// Runs the loop until the download that the last key or click started has
// ended.
bool DownloadEnds(const StatusHistory& status) {
    return PumpUntil([&] { return !status.texts.empty() && !DownloadRunning(); }, 30000);
}

// Starts the scenario's download and runs the loop until it has ended and
// whatever it left posted has been handled.
void RunToTheEnd(const WindowScenario& scenario, const Watched& window) {
    ASSERT_TRUE(window.shown);
    if (scenario.start == Step::PressEnter) {
        ASSERT_EQ(GetFocus(), Form1->Button1);
    }
    Take(scenario.start);
    ASSERT_TRUE(DownloadEnds(window.status));
    PumpPending();
}

// What the status field, the boxes and the board showed, against the
// scenario's table.
void ExpectShown(const WindowScenario& scenario, const Watched& window, BoardFixture& board) {
    const auto status = ExpectedStatus(scenario);
    EXPECT_EQ(window.status.texts, ShownLines(status));
    EXPECT_EQ(TextOf(Form1->Edit1), Shown(status.back()));
    EXPECT_TRUE(IsWindowEnabled(Form1->Handle()));
    ASSERT_EQ(window.answerer.Summary(), Summary(scenario.boxes));
    for (std::size_t i = 0; i < window.answerer.seen.size(); ++i) {
        SCOPED_TRACE("box " + std::to_string(i + 1));
        const SeenDialog& box = window.answerer.seen[i];
        EXPECT_EQ(box.icon, IconOf(scenario.boxes[i].icon));
        EXPECT_EQ(box.buttons, std::vector<std::wstring>{L"OK"});
        EXPECT_TRUE(box.centred);
        EXPECT_TRUE(box.everyFormDisabled);
        // Owned by the main window: it stays above it and has no task-bar
        // button.
        EXPECT_EQ(box.owner, Form1->Handle());
    }
    if (!scenario.portUnopenable) {
        EXPECT_EQ(ShownLines(board.LinesAfter(scenario.acknowledged)),
                  ShownLines(ExpectedReceived(scenario)));
        EXPECT_EQ(board.Acknowledgements(), scenario.acknowledged);
        if (scenario.board.answerProbe) {
            EXPECT_EQ(board.ProbesReceived(), 1);
        }
    }
    // At the one-second tick no wait can have run out.
    if (!scenario.fastTicker) {
        EXPECT_GT(Countdown, 0);
    }
}

}  // namespace

class Win32DownloadScenario : public ::testing::TestWithParam<WindowScenario> {};

TEST_P(Win32DownloadScenario, ShowsWhatTheTableSays) {
    const WindowScenario& scenario = GetParam();
    BoardFixture board;
    PrepareFolder(board, scenario);
    Watched window(scenario);
    RunToTheEnd(scenario, window);
    if (HasFatalFailure()) return;
    ExpectShown(scenario, window, board);
}

INSTANTIATE_TEST_SUITE_P(Win32Download, Win32DownloadScenario,
                         ::testing::ValuesIn(DownloadScenarios()), CaseName());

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
    // A second click while the download runs starts none and asks for
    // nothing more.
    const WindowScenario& scenario = DownloadScenarioNamed("SecondClickDuringTheDownloadIsIgnored");
    BoardFixture board;
    PrepareFolder(board, scenario);
    periodsAsked = periodsGiven = 0;
    const TimerPeriodCalls system = ReplaceTimerPeriodCalls({RecordBegin, RecordEnd});
    {
        Watched window(scenario);
        // Idle through one tick of Timer1: nothing asked for.
        const int countdown = Countdown;
        ASSERT_TRUE(PumpUntil([&] { return Countdown < countdown; }, 3000));
        EXPECT_EQ(periodsAsked, 0);

        std::vector<int> heldAtText;
        window.onText = [&](const std::wstring&) {
            heldAtText.push_back(periodsAsked - periodsGiven);
        };
        bool heldAtBox = false;
        window.answerer.onBox = [&](HWND) { heldAtBox = periodsAsked - periodsGiven == 1; };
        RunToTheEnd(scenario, window);
        if (HasFatalFailure()) return;
        ExpectShown(scenario, window, board);
        EXPECT_EQ(heldAtText, std::vector<int>(window.status.texts.size(), 1));
        EXPECT_TRUE(heldAtBox);
        EXPECT_EQ(periodsAsked, 1);
        EXPECT_EQ(periodsGiven, 1);
        EXPECT_EQ(lastPeriod, 1u);

        // Idle again: given back, and not asked for again.
        const int after = Countdown;
        ASSERT_TRUE(PumpUntil([&] { return Countdown < after; }, 3000));
        EXPECT_EQ(periodsAsked, 1);
    }
    ReplaceTimerPeriodCalls(system);
}

class Win32ClosingDuringDownload : public ::testing::TestWithParam<WindowScenario> {};

TEST_P(Win32ClosingDuringDownload, EndsItWithoutABoxAndCloses) {
    const WindowScenario& scenario = GetParam();
    BoardFixture board;
    PrepareFolder(board, scenario);
    Watched window(scenario);
    ASSERT_TRUE(window.shown);
    bool portOpenWhileRunning = false;
    const std::wstring stepText = Shown(StepText(scenario));
    window.onText = [&](const std::wstring& text) {
        if (text == stepText) portOpenWhileRunning = PortIsOpen == 1;
    };
    Take(scenario.start);
    ASSERT_TRUE(PumpUntil([] { return QuitCode != -1; }));

    EXPECT_EQ(QuitCode, 0);
    EXPECT_TRUE(portOpenWhileRunning);
    EXPECT_EQ(PortIsOpen, 0);
    EXPECT_FALSE(DownloadRunning());
    EXPECT_FALSE(IsWindowVisible(Form1->Handle()));
    EXPECT_TRUE(window.answerer.seen.empty());
    EXPECT_LT(board.Lines().size(), FirmwareLines(scenario).size());
}

INSTANTIATE_TEST_SUITE_P(Win32Download, Win32ClosingDuringDownload,
                         ::testing::ValuesIn(ClosingScenarios()), CaseName());

class Win32LineDrawn : public ::testing::TestWithParam<DrawnScenario> {};

TEST_P(Win32LineDrawn, WhileItsReplyIsAwaitedOrInThePauseAfterIt) {
    const DrawnScenario& drawn = GetParam();
    BoardFixture board;
    PrepareFolder(board, drawn);
    Watched window(drawn);
    struct Moment {
        int acknowledgements;
        bool waitRunning;
    };
    const auto lines = ShownLines(ExpectedReceived(drawn));
    std::vector<Moment> moments(lines.size(), Moment{-1, false});
    window.onText = [&](const std::wstring& text) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (text == lines[i]) moments[i] = {board.Acknowledgements(), Countdown > 0};
        }
    };
    RunToTheEnd(drawn, window);
    if (HasFatalFailure()) return;

    ExpectShown(drawn, window, board);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i + 1));
        EXPECT_LE(moments[i].acknowledgements, static_cast<int>(i) + drawn.acknowledgedBeyond);
        EXPECT_TRUE(moments[i].waitRunning);
    }
}

INSTANTIATE_TEST_SUITE_P(Win32Download, Win32LineDrawn, ::testing::ValuesIn(DrawnScenarios()),
                         CaseName());

// A menu held open while a line's reply is awaited: its modal loop runs the
// one-second ticks, which carry the countdown past 0, while the board's
// reply waits in the driver's queue. Once the menu closes, the wait looks at
// the port once more, and the reply counts. The ticks come all at once (65
// timer messages the menu's loop handles), or, with VELMORA8_SLOW_TESTS set,
// from Timer1 in 65 real seconds.
struct HeldMenuCase : NamedCase {
    bool realSeconds;
};

class Win32HeldMenu : public ::testing::TestWithParam<HeldMenuCase> {};

TEST_P(Win32HeldMenu, ReplyQueuedMeanwhileCounts) {
    const bool realSeconds = GetParam().realSeconds;
    if (realSeconds && std::getenv("VELMORA8_SLOW_TESTS") == nullptr)
        GTEST_SKIP() << "holds a menu open for 65 s; set VELMORA8_SLOW_TESTS to run it";
    constexpr int HeldTicks = 65;
    const auto lines = HexLines(3);
    BoardFixture board;
    board.WriteFile(FirmwareFileName, JoinLines(lines));
    board.WriteFile("Velmora8.cfg", "1\r\n");
    // The reply comes once the menu is open.
    BoardOptions late;
    late.replyDelayMs = 200;
    board.StartBoard(1, late);
    FormsUnderTest forms;
    ASSERT_TRUE(forms.ShowMainWindow());
    StatusHistory status;
    DialogAnswerer answerer;
    // A menu that never sees the reply closes after this, and the case fails.
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::seconds(realSeconds ? 80 : 10);
    bool opened = false;
    bool ticked = false;
    bool held = false;
    int countdownAtClose = 0;
    status.onText = [&](const std::wstring& text) {
        if (!opened && text == Shown(lines[0])) {
            opened = true;
            TypeWithAlt('K');
        }
    };
    MenuWatcher menu;
    menu.onLook = [&](HMENU open) {
        if (open == nullptr || held) return;
        if (std::chrono::steady_clock::now() > giveUp) {
            held = true;
            EndMenu();
            ADD_FAILURE() << "the menu saw no reply queued, or the countdown did not pass 0";
            return;
        }
        if (!ticked) {
            if (!WaitForPortInput(PortHandle, 0)) return;
            ticked = true;
            if (!realSeconds) {
                for (int i = 0; i < HeldTicks; ++i)
                    PostMessageW(Form1->Handle(), WM_TIMER, TForm1::Timer1, 0);
            }
            return;
        }
        // Closed once the ticks have carried the countdown past 0.
        if (Countdown <= ReplyTimeoutTicks - HeldTicks) {
            held = true;
            countdownAtClose = Countdown;
            EndMenu();
        }
    };
    Form1->Button1Click();
    EXPECT_TRUE(held);
    EXPECT_EQ(countdownAtClose, ReplyTimeoutTicks - HeldTicks);
    EXPECT_EQ(
        answerer.Summary(),
        (std::vector<std::wstring>{Titled(formtexts::InformationTitle, texts::TransferSucceeded)}));
    EXPECT_EQ(ShownLines(board.LinesAfter(3)), ShownLines(lines));
    EXPECT_EQ(board.Acknowledgements(), 3);
}

INSTANTIATE_TEST_SUITE_P(Win32Download, Win32HeldMenu,
                         ::testing::Values(HeldMenuCase{"SixtyFiveTicksAtOnce", false},
                                           HeldMenuCase{"SixtyFiveSeconds", true}),
                         CaseName());
