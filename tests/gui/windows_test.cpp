// The windows without a download: the interface dialog and the setting file,
// the help and info windows, "Beenden", the help texts byte for byte, and the
// designed geometry and tab order. Each case runs in a fresh current
// directory on a clean engine; the download that proves which interface a
// choice left behind talks to the simulated board on a pseudo-terminal.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <filesystem>
#include <string>

#include "ComMenue.h"
#include "board_fixture.h"
#include "download.h"
#include "firmware.h"
#include "gui_support.h"
#include "port_setting.h"
#include "qv27info.h"
#include "qv27main.h"
#include "qvHilfe.h"
#include "texts.h"

Q_DECLARE_METATYPE(QWidget*)

namespace {

enum class CloseBy { CancelButton, Escape, CloseBox };

void CloseInterfaceDialog(CloseBy how) {
    switch (how) {
        case CloseBy::CancelButton:
            QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
            break;
        case CloseBy::Escape:
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            break;
        case CloseBy::CloseBox:
            Form2->close();
            break;
    }
}

bool ShowAndActivate(QWidget& window) {
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

}  // namespace

Q_DECLARE_METATYPE(CloseBy)

class WindowsTest : public QObject {
    Q_OBJECT

private slots:
    void InterfaceChecksPortNumber_data();
    void InterfaceChecksPortNumber();
    void Com2ThenCancelKeepsFileAndUsesCom2_data();
    void Com2ThenCancelKeepsFileAndUsesCom2();
    void Com1ThenOkWritesSetting_data();
    void Com1ThenOkWritesSetting();
    void HelpTwiceGivesOneWindow();
    void EnterClosesHelpAndInfo_data();
    void EnterClosesHelpAndInfo();
    void BeendenEndsEventLoop();
    void HelpTextsByteForByte_data();
    void HelpTextsByteForByte();
    void DesignedGeometry_data();
    void DesignedGeometry();
    void TabOrder_data();
    void TabOrder();
};

void WindowsTest::InterfaceChecksPortNumber_data() {
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<int>("checked");
    QTest::newRow("file says 1") << QByteArray("1\r\n") << 1;
    QTest::newRow("file says 2") << QByteArray("2\r\n") << 2;
    QTest::newRow("no file") << QByteArray() << 2;
}

void WindowsTest::InterfaceChecksPortNumber() {
    QFETCH(QByteArray, setting);
    QFETCH(int, checked);
    BoardFixture directory;
    if (!setting.isEmpty()) directory.WriteFile(PortSettingFileName, setting.toStdString());

    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());
    QVERIFY(!Form2->isVisible());
    Form1->Schnittstelle1->trigger();

    QVERIFY(Form2->isVisible());
    QCOMPARE(Form2->RadioButton1->isChecked(), checked == 1);
    QCOMPARE(Form2->RadioButton2->isChecked(), checked == 2);
    // The main window stays usable: the dialog is not modal.
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

void WindowsTest::Com2ThenCancelKeepsFileAndUsesCom2_data() {
    QTest::addColumn<CloseBy>("how");
    QTest::newRow("Abbrechen") << CloseBy::CancelButton;
    QTest::newRow("Esc") << CloseBy::Escape;
    QTest::newRow("close box") << CloseBy::CloseBox;
}

void WindowsTest::Com2ThenCancelKeepsFileAndUsesCom2() {
    QFETCH(CloseBy, how);
    BoardFixture board;
    const auto lines = HexLines(3);
    board.WriteFile(FirmwareFileName, JoinLines(lines));
    board.WriteFile(PortSettingFileName, "1\r\n");
    board.StartBoard(2);
    LinkNowhere(board, 1);

    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());
    Form1->Schnittstelle1->trigger();
    QVERIFY(ShowAndActivate(*Form2));
    QTest::mouseClick(Form2->RadioButton2, Qt::LeftButton);
    QCOMPARE(PortNumber, 2);
    CloseInterfaceDialog(how);

    QVERIFY(!Form2->isVisible());
    QCOMPARE(board.ReadFile(PortSettingFileName), std::string("1\r\n"));
    QCOMPARE(PortNumber, 2);

    QVERIFY(ShowAndActivate(*Form1));
    DialogAnswerer answerer;
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    QCOMPARE(answerer.Summary(),
             QStringList{QStringLiteral("Information: ") + Shown(texts::TransferSucceeded)});
    QCOMPARE(board.LinesAfter(3).size(), lines.size());
}

void WindowsTest::Com1ThenOkWritesSetting_data() {
    QTest::addColumn<bool>("byEnter");
    QTest::newRow("OK clicked") << false;
    QTest::newRow("Enter pressed") << true;
}

void WindowsTest::Com1ThenOkWritesSetting() {
    QFETCH(bool, byEnter);
    BoardFixture directory;
    directory.WriteFile(PortSettingFileName, "2\r\n");

    {
        FormsUnderTest forms;
        QVERIFY(forms.ShowMainWindow());
        Form1->Schnittstelle1->trigger();
        QVERIFY(ShowAndActivate(*Form2));
        QVERIFY(Form2->RadioButton2->isChecked());
        QTest::mouseClick(Form2->RadioButton1, Qt::LeftButton);
        QCOMPARE(PortNumber, 1);
        if (byEnter) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        } else {
            QTest::mouseClick(Form2->BitBtn2, Qt::LeftButton);
        }
        QVERIFY(!Form2->isVisible());
        QCOMPARE(directory.ReadFile(PortSettingFileName), std::string("1\r\n"));
    }
    // The next start uses COM1.
    FormsUnderTest restarted;
    QCOMPARE(PortNumber, 1);
    Form1->Schnittstelle1->trigger();
    QVERIFY(Form2->RadioButton1->isChecked());
}

void WindowsTest::HelpTwiceGivesOneWindow() {
    BoardFixture directory;
    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());

    Form1->Hilfe1->trigger();
    QVERIFY(QTest::qWaitForWindowActive(Form3));
    Form1->Info1->trigger();
    QVERIFY(QTest::qWaitForWindowActive(Form4));
    Form1->Hilfe1->trigger();
    QVERIFY(QTest::qWaitForWindowActive(Form3));

    int helpWindows = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (qobject_cast<TForm3*>(window) != nullptr && window->isVisible()) ++helpWindows;
    }
    QCOMPARE(helpWindows, 1);
    QVERIFY(Form4->isVisible());
    QVERIFY(Form1->isVisible());
}

void WindowsTest::EnterClosesHelpAndInfo_data() {
    QTest::addColumn<bool>("help");
    QTest::newRow("Hilfe") << true;
    QTest::newRow("Info") << false;
}

void WindowsTest::EnterClosesHelpAndInfo() {
    QFETCH(bool, help);
    BoardFixture directory;
    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());
    QWidget* window = help ? static_cast<QWidget*>(Form3) : Form4;
    (help ? Form1->Hilfe1 : Form1->Info1)->trigger();
    QVERIFY(QTest::qWaitForWindowActive(window));

    // Esc is no button of these windows; Enter is OK.
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(window->isVisible());
    QTest::keyClick(window, Qt::Key_Return);
    QVERIFY(!window->isVisible());
    QVERIFY(Form1->isVisible());
}

void WindowsTest::BeendenEndsEventLoop() {
    BoardFixture directory;
    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());
    Form1->Hilfe1->trigger();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(10000);
    // A secondary window still open does not keep the program running.
    QTimer::singleShot(0, Form1, [] { Form1->Beenden1->trigger(); });

    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!Form1->isVisible());
}

void WindowsTest::HelpTextsByteForByte_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("top");
    QTest::addColumn<QByteArray>("bytes");
    // The texts as code page 1252 bytes.
    const struct {
        const char* label;
        int top;
        const char* bytes;
    } rows[] = {
        {"Label2", 16,
         " 1. Velmora8 und PC im ausgeschalteten Zustand mit seriellem Kabel "
         "(RS232-Verl\xE4ngerung) verbinden."},
        {"Label8", 32, " 2. PC hochfahren ."},
        {"Label10", 48,
         " 3. Die Dateien \"ZANDRIVOLT.EXE\" und \"Velmora8.HEX\" in ein gemeinsames "
         "Verzeichnis kopieren."},
        {"Label4", 64, " 4. An der Velmora8 DIP-Schalter 8 in Stellung \"ON\" bringen. "},
        {"Label1", 80,
         " 5. Velmora8 einschalten. Die Statusanzeige an der Velmora8 zeigt \"9\" an."},
        {"Label3", 96, " 6. Download-Manager \"ZANDRIVOLT.EXE\" starten."},
        {"Label7", 112, " 7. Serielle Schnittstelle im Menue \"Konfiguration\" einstellen."},
        {"Label11", 128, " 8. Download mit \"Download starten\" einleiten."},
        {"Label9", 144,
         " 9. Nach wenigen Sekunden  beginnt die Abbildung der HEX-Datei in der Statuszeile."},
        {"Label12", 160,
         "10. Nach erfolgreicher Daten\xFC"
         "bertragung Velmora8 ausschalten und DIP-Schalter 8 "
         "in Stellung \"OFF\" bringen."},
        {"Label13", 176, "11. Velmora8 einschalten. "},
    };
    for (const auto& row : rows) {
        QTest::newRow(row.label) << QString::fromLatin1(row.label) << row.top
                                 << QByteArray(row.bytes);
    }
}

void WindowsTest::HelpTextsByteForByte() {
    QFETCH(QString, label);
    QFETCH(int, top);
    QFETCH(QByteArray, bytes);
    BoardFixture directory;
    FormsUnderTest forms;
    auto* shown = Form3->findChild<QLabel*>(label);
    QVERIFY(shown != nullptr);
    // These texts use no byte where code page 1252 and Latin-1 differ, so
    // Latin-1 gives back the bytes exactly; any other character would not
    // survive the round trip.
    for (QChar c : shown->text()) QVERIFY(c.unicode() <= 0xFF);
    QCOMPARE(shown->text().toLatin1(), bytes);
    QCOMPARE(shown->pos(), QPoint(24, top));
}

void WindowsTest::DesignedGeometry_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("rect");
    QTest::addColumn<QString>("caption");
    // A row without a control is the window's outer rectangle.
    // clang-format off
    QTest::newRow("Form1") << "Form1" << "" << QRect(349, 195, 353, 270)
                           << Shown("Download-Manager f\xFC" "r Velmora8  v1.01");
    QTest::newRow("Form1 Button1") << "Form1" << "Button1" << QRect(120, 40, 105, 25)
                                   << "Download starten";
    QTest::newRow("Form1 Edit1") << "Form1" << "Edit1" << QRect(72, 96, 201, 21) << "";
    QTest::newRow("Form1 BitBtn1") << "Form1" << "BitBtn1" << QRect(128, 152, 89, 25)
                                   << "Abbrechen";
    QTest::newRow("Form2") << "Form2" << "" << QRect(408, 283, 238, 163) << "RS232";
    QTest::newRow("Form2 RadioButton1") << "Form2" << "RadioButton1" << QRect(16, 24, 113, 17)
                                        << "Com 1";
    QTest::newRow("Form2 RadioButton2") << "Form2" << "RadioButton2" << QRect(16, 56, 113, 17)
                                        << "Com 2";
    QTest::newRow("Form2 BitBtn1") << "Form2" << "BitBtn1" << QRect(120, 88, 97, 25)
                                   << "Abbrechen";
    QTest::newRow("Form2 BitBtn2") << "Form2" << "BitBtn2" << QRect(16, 88, 65, 25) << "OK";
    QTest::newRow("Form3") << "Form3" << "" << QRect(238, 222, 574, 280) << "Hilfe";
    QTest::newRow("Form3 BitBtn1") << "Form3" << "BitBtn1" << QRect(256, 208, 59, 25) << "OK";
    QTest::newRow("Form4") << "Form4" << "" << QRect(375, 224, 300, 304) << "Info";
    QTest::newRow("Form4 BitBtn1") << "Form4" << "BitBtn1" << QRect(128, 232, 59, 25) << "OK";
    // clang-format on
}

void WindowsTest::DesignedGeometry() {
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QRect, rect);
    QFETCH(QString, caption);
    BoardFixture directory;
    FormsUnderTest forms;
    QWidget* shown = nullptr;
    for (QWidget* form : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(Form2),
                          static_cast<QWidget*>(Form3), static_cast<QWidget*>(Form4)}) {
        if (form->objectName() == window) shown = form;
    }
    QVERIFY(shown != nullptr);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));

    if (control.isEmpty()) {
        QCOMPARE(shown->frameGeometry(), rect);
        QCOMPARE(shown->windowTitle(), caption);
        return;
    }
    auto* widget = shown->findChild<QWidget*>(control);
    QVERIFY(widget != nullptr);
    // Relative to the client area, below the menu bar where there is one.
    const QWidget* client = window == "Form1" ? Form1->centralWidget() : shown;
    QCOMPARE(widget->parentWidget(), client);
    QCOMPARE(widget->geometry(), rect);
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) QCOMPARE(button->text(), caption);
    // Controls keep their places when the window grows or shrinks.
    shown->resize(shown->width() + 40, shown->height() - 20);
    QCOMPARE(widget->geometry(), rect);
}

void WindowsTest::TabOrder_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("order");
    QTest::addColumn<QStringList>("walked");
    QTest::newRow("Form1") << "Form1" << QStringList{"Button1", "Edit1", "BitBtn1"}
                           << QStringList{"Button1", "Edit1", "BitBtn1", "Button1"};
    // Of two radio buttons only the checked one is a tab stop; the arrow
    // keys move between them.
    QTest::newRow("Form2") << "Form2"
                           << QStringList{"RadioButton1", "RadioButton2", "BitBtn1", "BitBtn2"}
                           << QStringList{"RadioButton1", "BitBtn1", "BitBtn2", "RadioButton1"};
}

void WindowsTest::TabOrder() {
    QFETCH(QString, window);
    QFETCH(QStringList, order);
    QFETCH(QStringList, walked);
    BoardFixture directory;
    directory.WriteFile(PortSettingFileName, "1\r\n");
    FormsUnderTest forms;
    QWidget* shown = window == "Form1" ? static_cast<QWidget*>(Form1) : Form2;
    if (shown == Form1) {
        QVERIFY(forms.ShowMainWindow());
    } else {
        Form1->Schnittstelle1->trigger();
        QVERIFY(ShowAndActivate(*Form2));
        QTest::mouseClick(Form2->RadioButton1, Qt::LeftButton);
    }
    QStringList chain;
    for (QWidget* w = QApplication::focusWidget(); chain.size() < order.size();
         w = w->nextInFocusChain()) {
        if (w->focusPolicy() != Qt::NoFocus) chain << w->objectName();
    }
    QCOMPARE(chain, order);

    // The window opens with the first control focused (the dialog with the
    // checked one); Tab walks the rest and comes round again.
    QStringList visited{QApplication::focusWidget()->objectName()};
    while (visited.size() < walked.size()) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, walked);
    // Down moves from one radio button to the other and checks it.
    if (shown == Form2) {
        QTest::keyClick(Form2->RadioButton1, Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), Form2->RadioButton2);
        QCOMPARE(PortNumber, 2);
    }
}

QTEST_MAIN(WindowsTest)
#include "windows_test.moc"
