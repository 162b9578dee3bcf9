// Downloads through the main window, as an operator runs them: the start
// button pressed by Enter or a click, the simulated board on a real
// pseudo-terminal linked as COM1 or COM2 in a fresh current directory, the
// dialogs answered by key presses. Each case checks what the status field and
// the dialogs showed and what the board received.
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "board_fixture.h"
#include "download.h"
#include "firmware.h"
#include "gui_support.h"
#include "qv27main.h"
#include "qvHilfe.h"
#include "serial_link.h"
#include "texts.h"

namespace {

QStringList ShownLines(const std::vector<std::string>& lines) {
    QStringList shown;
    for (const auto& line : lines) shown << QString::fromStdString(line);
    return shown;
}

QStringList ReceivedBy(BoardFixture& board, int acknowledged) {
    QStringList received;
    for (const auto& line : board.LinesAfter(acknowledged))
        received << QString::fromStdString(line);
    return received;
}

QString Titled(const char* title, std::string_view text) {
    QString shown = Shown(text);
    // Windows' boxes break the line at a carriage return; Qt's at a line feed.
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return QString::fromLatin1(title) + QStringLiteral(": ") + shown;
}

// Clicks "Download starten" from inside the program's own event loop and
// runs that loop until the main window's close ends it: 0 then, 99 when it
// has not ended after ten seconds (the case fails instead of hanging).
int ClickStartAndRunUntilClosed() {
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(10000);
    QTimer::singleShot(0, Form1->Button1, [] { Form1->Button1->click(); });
    return QApplication::exec();
}

}  // namespace

class DownloadWindowTest : public QObject {
    Q_OBJECT

private slots:
    void SuccessfulDownloadStartedByEnter();
    void EveryTextIsPainted_data();
    void EveryTextIsPainted();
    void FailedDownload_data();
    void FailedDownload();
    void CancelDuringTransfer_data();
    void CancelDuringTransfer();
    void ClosingDuringDownloadEndsIt();
    void ClosingAfterTheLastAcknowledgementShowsNoSuccess_data();
    void ClosingAfterTheLastAcknowledgementShowsNoSuccess();
    void CablePulledLeavesTheWindowUsable();
};

void DownloadWindowTest::SuccessfulDownloadStartedByEnter() {
    BoardFixture board;
    const auto lines = HexLines(5);
    PrepareDownloadOnCom1(board, lines);
    LinkNowhere(board, 2);

    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());
    StatusHistory status;
    DialogAnswerer answerer;

    QCOMPARE(QApplication::focusWidget(), Form1->Button1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);

    QCOMPARE(status.texts, QStringList{Shown(texts::SearchingController)} + ShownLines(lines) +
                               QStringList{Shown(texts::DownloadFinished)});
    QCOMPARE(answerer.Summary(), QStringList{Titled("Information", texts::TransferSucceeded)});
    const SeenDialog& box = answerer.seen.front();
    QCOMPARE(box.icon, QMessageBox::Information);
    QCOMPARE(box.buttons, QStringList{QStringLiteral("OK")});
    QVERIFY(box.centred);
    QCOMPARE(ReceivedBy(board, 5), ShownLines(lines));
    QCOMPARE(board.Acknowledgements(), 5);
    QCOMPARE(Form1->Edit1->text(), Shown(texts::DownloadFinished));
}

void DownloadWindowTest::EveryTextIsPainted_data() {
    QTest::addColumn<int>("replyDelayMs");
    QTest::newRow("instant replies") << 0;
    QTest::newRow("slow replies") << 80;
}

void DownloadWindowTest::EveryTextIsPainted() {
    QFETCH(int, replyDelayMs);
    BoardFixture board;
    const auto lines = HexLines(8);
    BoardOptions options;
    options.replyDelayMs = replyDelayMs;
    PrepareDownloadOnCom1(board, lines, options);

    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());
    StatusHistory status;
    PaintedStatus painted([&board] { return board.Acknowledgements(); });
    DialogAnswerer answerer;

    QTest::mouseClick(Form1->Button1, Qt::LeftButton);

    QCOMPARE(answerer.Summary(), QStringList{Titled("Information", texts::TransferSucceeded)});
    // The empty field may be painted again before the download starts.
    while (!painted.texts.isEmpty() && painted.texts.front().isEmpty()) {
        painted.texts.removeFirst();
        painted.acknowledgementsThen.removeFirst();
    }
    QCOMPARE(painted.texts, status.texts);
    if (replyDelayMs > 0) {
        // A line whose reply is slow in coming is on screen while it waits.
        for (int i = 0; i < static_cast<int>(lines.size()); ++i) {
            const auto at = painted.texts.indexOf(QString::fromStdString(lines[i]));
            QVERIFY(at >= 0);
            QCOMPARE(painted.acknowledgementsThen[at], i);
        }
    }
}

void DownloadWindowTest::FailedDownload_data() {
    QTest::addColumn<bool>("answerProbe");
    QTest::addColumn<int>("silentFromLine");
    QTest::addColumn<bool>("portMissing");
    QTest::addColumn<QStringList>("dialogs");
    QTest::addColumn<int>("linesShown");
    QTest::addColumn<int>("linesReceived");
    QTest::addColumn<QMessageBox::Icon>("firstIcon");

    const QStringList transmission{Titled("Fehler", texts::TransmissionError)};
    const QStringList noAnswer{Titled("Fehler", texts::NoAnswer)};
    const std::string portError =
        std::string(texts::PortErrorBefore) + "COM2" + texts::PortErrorAfter;
    QTest::newRow("line 3 unanswered")
        << true << 3 << false << transmission << 3 << 3 << QMessageBox::Critical;
    QTest::newRow("board silent") << false << 0 << false << noAnswer << 0 << 0
                                  << QMessageBox::Critical;
    QTest::newRow("port missing") << true << 0 << true
                                  << QStringList{Titled("F E H L E R", portError), noAnswer.front()}
                                  << 0 << 0 << QMessageBox::Critical;
}

void DownloadWindowTest::FailedDownload() {
    QFETCH(bool, answerProbe);
    QFETCH(int, silentFromLine);
    QFETCH(bool, portMissing);
    QFETCH(QStringList, dialogs);
    QFETCH(int, linesShown);
    QFETCH(int, linesReceived);
    QFETCH(QMessageBox::Icon, firstIcon);

    BoardFixture board;
    const auto lines = HexLines(5);
    board.WriteFile(FirmwareFileName, JoinLines(lines));
    // No setting file: the tool starts on COM2.
    if (portMissing) {
        LinkNowhere(board, 2);
    } else {
        BoardOptions options;
        options.answerProbe = answerProbe;
        options.silentFromLine = silentFromLine;
        board.StartBoard(2, options);
    }
    LinkNowhere(board, 1);

    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());
    StatusHistory status;
    DialogAnswerer answerer(Qt::Key_Escape);
    FastTicker ticker;

    QTest::mouseClick(Form1->Button1, Qt::LeftButton);

    const QStringList shownLines =
        ShownLines(std::vector<std::string>(lines.begin(), lines.begin() + linesShown));
    QStringList expectedStatus{Shown(texts::SearchingController)};
    expectedStatus += shownLines;
    // A search that failed clears the field; a failed line stays in it.
    if (linesShown == 0) expectedStatus << QString();
    QCOMPARE(status.texts, expectedStatus);
    QCOMPARE(answerer.Summary(), dialogs);
    QCOMPARE(answerer.seen.front().icon, firstIcon);
    if (!portMissing) {
        QCOMPARE(ReceivedBy(board, linesReceived - 1), shownLines.mid(0, linesReceived));
    }
}

void DownloadWindowTest::CancelDuringTransfer_data() {
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Abbrechen clicked") << false;
    QTest::newRow("Esc pressed") << true;
}

void DownloadWindowTest::CancelDuringTransfer() {
    QFETCH(bool, byEscape);
    BoardFixture board;
    const auto lines = HexLines(6);
    BoardOptions options;
    // Slow enough replies that the operator's cancel lands in line 2's wait.
    options.replyDelayMs = 30;
    PrepareDownloadOnCom1(board, lines, options);

    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());
    StatusHistory status;
    DialogAnswerer answerer;
    WhenStatusShows(lines[1], [byEscape] {
        QTimer::singleShot(0, Form1, [byEscape] {
            if (byEscape) {
                QTest::keyClick(Form1, Qt::Key_Escape);
            } else {
                QTest::mouseClick(Form1->BitBtn1, Qt::LeftButton);
            }
        });
    });

    QTest::mouseClick(Form1->Button1, Qt::LeftButton);

    // The line whose reply was awaited goes out whole and is acknowledged;
    // nothing follows it.
    const QStringList sent = ShownLines({lines[0], lines[1]});
    QCOMPARE(status.texts, QStringList{Shown(texts::SearchingController)} + sent +
                               QStringList{Shown(texts::DownloadCancelled)});
    QCOMPARE(answerer.Summary(), QStringList{Titled("Information", texts::TransferCancelled)});
    QCOMPARE(answerer.seen.front().icon, QMessageBox::Information);
    QCOMPARE(ReceivedBy(board, 2), sent);
    QCOMPARE(board.Acknowledgements(), 2);
}

void DownloadWindowTest::ClosingDuringDownloadEndsIt() {
    BoardFixture board;
    const auto lines = HexLines(20);
    BoardOptions options;
    options.replyDelayMs = 20;
    PrepareDownloadOnCom1(board, lines, options);

    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());
    DialogAnswerer answerer;
    bool portOpenWhileRunning = false;
    WhenStatusShows(lines[1], [&portOpenWhileRunning] {
        portOpenWhileRunning = PortIsOpen == 1;
        QTimer::singleShot(0, Form1, [] { Form1->close(); });
    });
    QCOMPARE(ClickStartAndRunUntilClosed(), 0);

    QVERIFY(portOpenWhileRunning);
    QCOMPARE(PortIsOpen, 0);
    QVERIFY(!Form1->isVisible());
    QVERIFY(!DownloadRunning());
    QCOMPARE(answerer.Summary(), QStringList{});
    QVERIFY(board.Lines().size() < lines.size());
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

    QCOMPARE(ClickStartAndRunUntilClosed(), 0);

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
    const std::string portError =
        std::string(texts::PortErrorBefore) + "COM2" + texts::PortErrorAfter;
    QCOMPARE(answerer.Summary(),
             (QStringList{Titled("F E H L E R", portError), Titled("Fehler", texts::NoAnswer)}));
}

QTEST_MAIN(DownloadWindowTest)
#include "download_window_test.moc"
