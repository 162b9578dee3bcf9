// Downloads through the main window, as an operator runs them: the start
// button pressed by Enter or a click, the simulated board on a real
// pseudo-terminal linked as COM1 or COM2 in a fresh current directory, the
// dialogs answered by key presses. The scenarios and what the window must
// show in each are the tables both toolkits run (window_scenarios.h); this
// file takes their steps with Qt Test and reads what the Qt window showed.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board_fixture.h"
#include "download.h"
#include "firmware.h"
#include "gui_support.h"
#include "port_error_text.h"
#include "qv27main.h"
#include "qvHilfe.h"
#include "serial_link.h"
#include "texts.h"
#include "window_scenarios.h"

namespace {

QStringList ReceivedBy(BoardFixture& board, int acknowledged) {
    QStringList received;
    for (const auto& line : board.LinesAfter(acknowledged))
        received << QString::fromStdString(line);
    return received;
}

QMessageBox::Icon IconOf(TMsgDlgType kind) {
    return kind == mtError ? QMessageBox::Critical : QMessageBox::Information;
}

// The operator's step, as Qt Test takes it.
void Take(Step step) {
    switch (step) {
        case Step::None:
            break;
        case Step::PressEnter:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            break;
        case Step::ClickStart:
            QTest::mouseClick(Form1->Button1, Qt::LeftButton);
            break;
        case Step::PressEscape:
            QTest::keyClick(Form1, Qt::Key_Escape);
            break;
        case Step::ClickCancel:
            QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
            break;
        case Step::CloseWindow:
            Form1->close();
            break;
        case Step::ChooseBeenden:
            Form1->Beenden1->trigger();
            break;
    }
}

// The scenario's folder, and every COM entry without a board linked nowhere,
// so that the tool does not open a serial device of the machine instead.
void Prepare(BoardFixture& board, const WindowScenario& scenario) {
    PrepareFolder(board, scenario);
    for (const int port : {1, 2}) {
        if (port != scenario.port || scenario.portUnopenable) LinkNowhere(board, port);
    }
}

// The windows of one scenario, shown, with what watches them; the scenario's
// second step is taken, posted, once the status field shows its text.
struct Watched {
    explicit Watched(const WindowScenario& scenario)
        : answerer(scenario.answerByEscape ? Qt::Key_Escape : Qt::Key_Return) {
        if (scenario.fastTicker) ticker.emplace();
        if (scenario.step == Step::None) return;
        WhenStatusShows(StepText(scenario), [step = scenario.step] {
            QTimer::singleShot(0, Form1, [step] { Take(step); });
        });
    }

    FormsUnderTest forms;
    bool shown = forms.ShowMainWindow();
    StatusHistory status;
    DialogAnswerer answerer;
    std::optional<FastTicker> ticker;
};

// Takes the step from inside the program's own event loop and runs that
// loop until the main window's close ends it: 0 then, 99 when it has not
// ended after ten seconds (the case fails instead of hanging).
int TakeAndRunUntilClosed(Step step) {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(10000);
    QTimer::singleShot(0, Form1->Button1, [step] { Take(step); });
    return QApplication::exec();
}

// What the status field, the boxes and the board showed, against the
// scenario's table.
void CheckShown(const WindowScenario& scenario, const Watched& window, BoardFixture& board) {
    const auto status = ExpectedStatus(scenario);
    QCOMPARE(window.status.texts, ShownLines(status));
    QCOMPARE(Form1->Edit1->text(), Shown(status.back()));
    QCOMPARE(window.answerer.Summary(), Summary(scenario.boxes));
    for (qsizetype i = 0; i < window.answerer.seen.size(); ++i) {
        const SeenDialog& box = window.answerer.seen[i];
        QCOMPARE(box.icon, IconOf(scenario.boxes[static_cast<std::size_t>(i)].icon));
        QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
        QVERIFY(box.centred);
    }
    if (!scenario.portUnopenable) {
        QCOMPARE(ReceivedBy(board, scenario.acknowledged), ShownLines(ExpectedReceived(scenario)));
        QCOMPARE(board.Acknowledgements(), scenario.acknowledged);
        if (scenario.board.answerProbe) QCOMPARE(board.ProbesReceived(), 1);
    }
    // At the one-second tick no wait can have run out.
    if (!scenario.fastTicker) QVERIFY(Countdown > 0);
}

template <class Scenario>
void AddRows(const std::vector<Scenario>& scenarios) {
    QTest::addColumn<int>("row");
    for (std::size_t i = 0; i < scenarios.size(); ++i)
        QTest::newRow(scenarios[i].name) << static_cast<int>(i);
}

}  // namespace

class DownloadWindowTest : public QObject {
    Q_OBJECT

private slots:
    void ShowsWhatTheTableSays_data() { AddRows(DownloadScenarios()); }
    void ShowsWhatTheTableSays();
    void EveryTextIsPainted_data() { AddRows(DrawnScenarios()); }
    void EveryTextIsPainted();
    void ClosingDuringDownloadEndsIt_data() { AddRows(ClosingScenarios()); }
    void ClosingDuringDownloadEndsIt();
    void ClosingAfterTheLastAcknowledgementShowsNoSuccess_data();
    void ClosingAfterTheLastAcknowledgementShowsNoSuccess();
    void CablePulledLeavesTheWindowUsable();
    void ReplyQueuedWhileAMenuIsHeldCounts_data();
    void ReplyQueuedWhileAMenuIsHeldCounts();
};

void DownloadWindowTest::ReplyQueuedWhileAMenuIsHeldCounts_data() {
    QTest::addColumn<bool>("realSeconds");
    QTest::newRow("sixty-five ticks at once") << false;
    QTest::newRow("sixty-five seconds") << true;
}

// A menu held open while a line's reply is awaited: the ticks handled in its
// loop carry the countdown past 0 while the reply waits in the driver's
// queue. Once the menu closes, the wait looks at the port once more, and the
// reply counts. The ticks come all at once, or, with VELMORA8_SLOW_TESTS
// set, from Timer1 in 65 real seconds.
void DownloadWindowTest::ReplyQueuedWhileAMenuIsHeldCounts() {
    QFETCH(bool, realSeconds);
    if (realSeconds && qEnvironmentVariableIsEmpty("VELMORA8_SLOW_TESTS"))
        QSKIP("holds a menu open for 65 s; set VELMORA8_SLOW_TESTS to run it");
    constexpr int HeldTicks = 65;
    const auto lines = HexLines(3);
    BoardFixture board;
    BoardOptions late;
    late.replyDelayMs = 200;  // the reply comes once the menu is open
    PrepareDownloadOnCom1(board, lines, late);
    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());
    DialogAnswerer answerer;
    bool ticked = false;
    bool held = false;
    int countdownAtClose = 0;
    QTimer look;
    look.setInterval(10);
    QElapsedTimer since;
    connect(&look, &QTimer::timeout, [&] {
        if (!Form1->Parameter1->isVisible() || held) return;
        if (since.elapsed() > (realSeconds ? 80000 : 10000)) {
            held = true;
            Form1->Parameter1->close();
            return;
        }
        if (!ticked) {
            if (!WaitForPortInput(PortHandle, 0)) return;
            ticked = true;
            if (!realSeconds) {
                for (int i = 0; i < HeldTicks; ++i) Form1->Timer1Timer();
            }
            return;
        }
        if (Countdown <= ReplyTimeoutTicks - HeldTicks) {
            held = true;
            countdownAtClose = Countdown;
            Form1->Parameter1->close();
        }
    });
    WhenStatusShows(lines[0], [&] {
        QTimer::singleShot(0, [&] {
            since.start();
            look.start();
            Form1->Parameter1->exec(Form1->mapToGlobal(QPoint(10, 10)));
        });
    });
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QVERIFY(held);
    QVERIFY(ticked);
    QCOMPARE(countdownAtClose, ReplyTimeoutTicks - HeldTicks);
    QCOMPARE(answerer.Summary(), QStringList{Titled("Information", texts::TransferSucceeded)});
    QCOMPARE(board.LinesAfter(3), lines);
    QCOMPARE(board.Acknowledgements(), 3);
}

void DownloadWindowTest::ShowsWhatTheTableSays() {
    QFETCH(int, row);
    const WindowScenario& scenario = DownloadScenarios()[static_cast<std::size_t>(row)];
    BoardFixture board;
    Prepare(board, scenario);
    Watched window(scenario);
    QVERIFY(window.shown);

    if (scenario.start == Step::PressEnter) QCOMPARE(QApplication::focusWidget(), Form1->Button1);
    // The download runs to its end inside the start button's handler.
    Take(scenario.start);

    CheckShown(scenario, window, board);
}

void DownloadWindowTest::EveryTextIsPainted() {
    QFETCH(int, row);
    const DrawnScenario& scenario = DrawnScenarios()[static_cast<std::size_t>(row)];
    BoardFixture board;
    Prepare(board, scenario);
    Watched window(scenario);
    QVERIFY(window.shown);
    PaintedStatus painted([&board] { return board.Acknowledgements(); });

    Take(scenario.start);

    CheckShown(scenario, window, board);
    if (QTest::currentTestFailed()) return;
    // The empty field may be painted again before the download starts.
    while (!painted.texts.isEmpty() && painted.texts.front().isEmpty()) {
        painted.texts.removeFirst();
        painted.acknowledgementsThen.removeFirst();
    }
    QCOMPARE(painted.texts, window.status.texts);
    const auto lines = ExpectedReceived(scenario);
    for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
        const auto at = painted.texts.indexOf(Shown(lines[static_cast<std::size_t>(i)]));
        QVERIFY(at >= 0);
        const int acknowledged = painted.acknowledgementsThen[at];
        QVERIFY2(acknowledged <= i + scenario.acknowledgedBeyond,
                 qPrintable(QStringLiteral("line %1").arg(i + 1)));
        // A line whose reply is slow in coming is on screen while it waits.
        if (scenario.acknowledgedBeyond == 0) QCOMPARE(acknowledged, i);
    }
}

void DownloadWindowTest::ClosingDuringDownloadEndsIt() {
    QFETCH(int, row);
    const WindowScenario& scenario = ClosingScenarios()[static_cast<std::size_t>(row)];
    BoardFixture board;
    Prepare(board, scenario);
    Watched window(scenario);
    QVERIFY(window.shown);
    bool portOpenWhileRunning = false;
    WhenStatusShows(StepText(scenario),
                    [&portOpenWhileRunning] { portOpenWhileRunning = PortIsOpen == 1; });

    QCOMPARE(TakeAndRunUntilClosed(scenario.start), 0);

    QVERIFY(portOpenWhileRunning);
    QCOMPARE(PortIsOpen, 0);
    QVERIFY(!Form1->isVisible());
    QVERIFY(!DownloadRunning());
    QCOMPARE(window.answerer.Summary(), QStringList{});
    QVERIFY(board.Lines().size() < FirmwareLines(scenario).size());
}

void DownloadWindowTest::ClosingAfterTheLastAcknowledgementShowsNoSuccess_data() {
    QTest::addColumn<bool>("lineFeedAfterLast");
    QTest::newRow("last line ends with a line feed") << true;
    QTest::newRow("last line without a line feed") << false;
}

void DownloadWindowTest::ClosingAfterTheLastAcknowledgementShowsNoSuccess() {
    QFETCH(bool, lineFeedAfterLast);
    BoardFixture board;
    const auto lines = HexLines(3);
    std::string content = JoinLines(lines);
    if (!lineFeedAfterLast) content.resize(content.size() - 2);
    PrepareDownloadOnCom1(board, content);

    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());
    StatusHistory status;
    DialogAnswerer answerer;
    // Looks at every pass of the event loop; the window is closed in the
    // events that run right after "!" went out for the last line.
    const QString lastLine = QString::fromStdString(lines.back());
    bool closed = false;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (closed || Form1->Edit1->text() != lastLine ||
            std::string_view(SendBuffer) != LineAcknowledge) {
            return;
        }
        closed = true;
        Form1->close();
    });
    closer.start(0);

    QCOMPARE(TakeAndRunUntilClosed(Step::ClickStart), 0);

    QVERIFY(closed);
    QCOMPARE(status.texts, QStringList{Shown(texts::SearchingController)} + ShownLines(lines));
    QCOMPARE(answerer.Summary(), QStringList{});
    QVERIFY(!Form1->isVisible());
    QCOMPARE(PortIsOpen, 0);
    QCOMPARE(ReceivedBy(board, 3), ShownLines(lines));
}

void DownloadWindowTest::CablePulledLeavesTheWindowUsable() {
    BoardFixture board;
    const auto lines = HexLines(6);
    board.WriteFile(FirmwareFileName, JoinLines(lines));
    // A setting file the tool cannot read: it starts on COM2 all the same.
    std::filesystem::create_directory(std::filesystem::path(board.directory()) / "Velmora8.cfg");
    board.StartBoard(2);

    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());
    StatusHistory status;
    DialogAnswerer answerer;
    FastTicker ticker;
    WhenStatusShows(lines[2], [&board] { board.PullCable(); });

    QTest::mouseClick(Form1->Button1, Qt::LeftButton);

    QCOMPARE(answerer.Summary(), QStringList{Titled("Fehler", texts::TransmissionError)});
    QVERIFY(!status.texts.contains(Shown(texts::DownloadFinished)));
    QCOMPARE(PortIsOpen, 0);

    // The window still answers: the help opens, and the next download tells
    // the operator that the interface has gone.
    Form1->Hilfe1->trigger();
    QVERIFY(Form3->isVisible());
    Form3->close();
    answerer.seen.clear();
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QCOMPARE(answerer.Summary(), (QStringList{Titled(PortErrorCaptionText, PortErrorText("COM2")),
                                              Titled("Fehler", texts::NoAnswer)}));
}

QTEST_MAIN(DownloadWindowTest)
#include "download_window_test.moc"
