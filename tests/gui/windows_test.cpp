// The windows without a download: the interface dialog and the setting file,
// the help and info windows, "Beenden", the help texts byte for byte, and the
// designed geometry and tab order. Each case runs in a fresh current
// directory on a clean engine; only the download that proves which interface
// a choice left behind starts a board, the simulated one on a pseudo-terminal.
#include <QAbstractButton>
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "ComMenue.h"
#include "board_fixture.h"
#include "download.h"
#include "firmware.h"
#include "form_design.h"
#include "form_layout.h"
#include "gui_support.h"
#include "port_setting.h"
#include "qv27info.h"
#include "qv27main.h"
#include "qvHilfe.h"
#include "temp_folder.h"
#include "texts.h"

Q_DECLARE_METATYPE(QWidget*)

namespace {

enum class CloseBy { CancelButton, Escape, CloseBox };

// Leaves the interface dialog in one of the ways that must not write the setting file. The dialog
// has to be the active window beforehand, as Esc goes to the widget that has the focus and not to
// Form2 itself.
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

// Works on a window that is already open: it asks for activation and waits for it, but does not
// call show(). The result is false when the window does not become active in time, so callers wrap
// it in QVERIFY before they send keys.
bool ShowAndActivate(QWidget& window) {
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window);
}

// For the names of windows and controls, which are compared with object names. Captions go through
// Shown instead, since they are code page 1252.
QString Named(std::string_view name) { return QString::fromLatin1(name.data(), name.size()); }

std::array<const layout::Window*, 4> Designs() {
    return {&layout::MainWindow, &layout::InterfaceDialog, &layout::HelpWindow,
            &layout::InfoWindow};
}

// An unknown name throws, because a reference has no way to say "none"; FormNamed answers the same
// case with nullptr.
const layout::Window& DesignOf(const QString& window) {
    for (const layout::Window* design : Designs()) {
        if (Named(design->name) == window) return *design;
    }
    throw std::out_of_range("no design for " + window.toStdString());
}

// Reads the four globals at each call, so the result belongs to the windows alive at that moment
// and must not be kept beyond their FormsUnderTest.
QWidget* FormNamed(const QString& window) {
    for (QWidget* form : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(Form2),
                          static_cast<QWidget*>(Form3), static_cast<QWidget*>(Form4)}) {
        if (form->objectName() == window) return form;
    }
    return nullptr;
}

// A design without a background of its own takes the button colour of the application's palette.
// That is read at the call, so the expected colour follows a palette set in between.
QColor BackgroundOf(const layout::Window& design) {
    if (!design.background) return QApplication::palette().color(QPalette::Button);
    return QColor(design.background->red, design.background->green, design.background->blue);
}

// Rows of window and control name ("Form2 BitBtn1"), one for each control of
// the design that keep accepts.
void AddControlRows(const layout::Window& design, bool (*keep)(const layout::Control&)) {
    // The caller must have added exactly the columns "window" and "control", both QString and in
    // this order, because the row below fills them by position.
    const QString window = Named(design.name);
    for (const layout::Control& control : design.controls) {
        if (!keep(control)) continue;
        const QString name = Named(control.name);
        QTest::newRow(qPrintable(window + QLatin1Char(' ') + name)) << window << name;
    }
}

// A caption as the operator reads it: the ampersand before an access key is
// no character of it, a doubled one is one.
QString Visible(const QString& caption) {
    QString shown;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        // Steps over the ampersand and takes the next character unexamined: "&Info" gives "Info"
        // and "A&&B" gives "A&B". An ampersand at the very end has nothing to mark and stays.
        if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
        shown += caption[i];
    }
    return shown;
}

// The caption a control holds: a button's (with its access key) or label's,
// an edit field's content.
QString TextOf(const QWidget& widget) {
    if (auto* button = qobject_cast<const QAbstractButton*>(&widget)) return button->text();
    if (auto* label = qobject_cast<const QLabel*>(&widget)) return label->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(&widget)) return edit->text();
    // A text instead of an empty string, so that a control of another kind shows up in a failed
    // comparison and does not pass for one without a caption.
    return QStringLiteral("(a control of no known kind)");
}

// What a control shows as its text.
QString ShownTextOf(const QWidget& widget) {
    // Only for buttons is the ampersand taken as the mark of an access key; the text of a label or
    // an edit field is returned with its ampersands.
    if (qobject_cast<const QAbstractButton*>(&widget) != nullptr) return Visible(TextOf(widget));
    return TextOf(widget);
}

}  // namespace

// Lets CloseBy be the type of a test data column, which Qt Test handles through the meta-type
// system. The macro specialises a Qt template, so it has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(CloseBy)

class WindowsTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test finds the cases as private slots. A slot ending in _data runs first and fills the
    // table, then the slot of the same name runs once for each row, so the two names have to be
    // changed together.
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
    void DefaultAndCancelButtons_data();
    void DefaultAndCancelButtons();
    void MainMenu();
    void TabOrder_data();
    void TabOrder();
    void EnterOnlyOnDownloadStarten();
    void ScaledWithTheScreen_data();
    void ScaledWithTheScreen();
    void InterfaceDialogFocusOnCheckedButton();
    void AccessKeys_data();
    void AccessKeys();
    void AccessKeysUnderlinedOnlyWhileAltIsHeld();
    void HighContrastPaletteIsFollowed();
};

void WindowsTest::InterfaceChecksPortNumber_data() {
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<int>("checked");
    QTest::newRow("file says 1") << QByteArray("1\r\n") << 1;
    QTest::newRow("file says 2") << QByteArray("2\r\n") << 2;
    // Empty bytes mean that the test writes no file at all, and COM2 is then expected as the
    // default.
    QTest::newRow("no file") << QByteArray() << 2;
}

void WindowsTest::InterfaceChecksPortNumber() {
    QFETCH(QByteArray, setting);
    QFETCH(int, checked);
    TempFolder directory;
    if (!setting.isEmpty()) directory.WriteFile(PortSettingFileName, setting.toStdString());

    // The setting is loaded while the main window is built, so the file has to be in the folder
    // before this line.
    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());
    QVERIFY(!Form2->isVisible());
    Form1->Schnittstelle1->trigger();

    QVERIFY(Form2->isVisible());
    // Both buttons are compared, so a dialog with neither or with both of them checked fails too.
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
    // The file names COM1, which leads nowhere, and the board answers on COM2 alone. A download
    // that succeeds at the end therefore proves that the clicked interface was used and not the
    // one in the file.
    board.StartBoard(2);
    LinkNowhere(board, 1);

    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());
    Form1->Schnittstelle1->trigger();
    QVERIFY(ShowAndActivate(*Form2));
    QTest::mouseClick(Form2->RadioButton2, Qt::LeftButton);
    // The click on the radio button takes effect at once, before the dialog is left. Cancelling
    // does not take it back: afterwards PortNumber is 2 while the file still says 1.
    QCOMPARE(PortNumber, 2);
    CloseInterfaceDialog(how);

    QVERIFY(!Form2->isVisible());
    QCOMPARE(board.ReadFile(PortSettingFileName), std::string("1\r\n"));
    QCOMPARE(PortNumber, 2);

    QVERIFY(ShowAndActivate(*Form1));
    // Has to exist before the click. The download runs inside the click, and its closing box would
    // otherwise wait for an answer and keep mouseClick from returning.
    DialogAnswerer answerer;
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    // Compares the whole list, so a second box, or an error box ahead of this one, fails the case
    // as well.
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
    TempFolder directory;
    // Starts from the other interface, so "1" can be in the file later only if leaving the dialog
    // wrote it.
    directory.WriteFile(PortSettingFileName, "2\r\n");

    {
        // The inner block destroys the first set of windows before the second is built, since both
        // are reached through the same globals. The folder outlives the block and carries the file
        // over.
        FormsUnderTest forms;
        QVERIFY(forms.ShowMainWindow());
        Form1->Schnittstelle1->trigger();
        QVERIFY(ShowAndActivate(*Form2));
        QVERIFY(Form2->RadioButton2->isChecked());
        QTest::mouseClick(Form2->RadioButton1, Qt::LeftButton);
        QCOMPARE(PortNumber, 1);
        if (byEnter) {
            // The focus is on the radio button just clicked, not on OK, so the dialog has to pass
            // Enter on to its default button.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        } else {
            QTest::mouseClick(Form2->BitBtn2, Qt::LeftButton);
        }
        QVERIFY(!Form2->isVisible());
        QCOMPARE(directory.ReadFile(PortSettingFileName), std::string("1\r\n"));
    }
    // The next start uses COM1.
    FormsUnderTest restarted;
    // Checked before the dialog is opened, so the value comes from building the windows and not
    // from the dialog.
    QCOMPARE(PortNumber, 1);
    Form1->Schnittstelle1->trigger();
    QVERIFY(Form2->RadioButton1->isChecked());
}

void WindowsTest::HelpTwiceGivesOneWindow() {
    TempFolder directory;
    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());

    Form1->Hilfe1->trigger();
    QVERIFY(QTest::qWaitForWindowActive(Form3));
    // Info becomes the active window in between. The second call of the help then has to bring its
    // window back to the front, which could not be seen if it had stayed active.
    Form1->Info1->trigger();
    QVERIFY(QTest::qWaitForWindowActive(Form4));
    Form1->Hilfe1->trigger();
    QVERIFY(QTest::qWaitForWindowActive(Form3));

    int helpWindows = 0;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // The list of top-level widgets holds hidden windows too, hence the test for visibility.
        // Counting by type finds a second help window even if the global Form3 points to just one.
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
    TempFolder directory;
    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());
    // The two form types have no common pointer type for the conditional operator, so one side is
    // cast and the other converts to match.
    QWidget* window = help ? static_cast<QWidget*>(Form3) : Form4;
    (help ? Form1->Hilfe1 : Form1->Info1)->trigger();
    QVERIFY(QTest::qWaitForWindowActive(window));

    // Esc is no button of these windows; Enter is OK.
    QTest::keyClick(window, Qt::Key_Escape);
    QVERIFY(window->isVisible());
    // Sent to the window and not to its button, so it is the window that has to turn Enter into a
    // press of OK.
    QTest::keyClick(window, Qt::Key_Return);
    QVERIFY(!window->isVisible());
    QVERIFY(Form1->isVisible());
}

void WindowsTest::BeendenEndsEventLoop() {
    TempFolder directory;
    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());
    Form1->Hilfe1->trigger();
    QTimer guard;
    guard.setSingleShot(true);
    // If the loop does not end by itself, it is left after 10 seconds with 99, and the comparison
    // with 0 fails instead of the test hanging.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(10000);
    // A secondary window still open does not keep the program running.
    QTimer::singleShot(0, Form1, [] { Form1->Beenden1->trigger(); });

    // The zero timer set above fires once this loop is running. Triggering the action directly
    // would ask the program to quit before there was a loop to end, and the request would be lost.
    QCOMPARE(QApplication::exec(), 0);
    QVERIFY(!Form1->isVisible());
}

// Blanks at the start, at the end and doubled within a line belong to the expected texts, so
// tidying them would break the comparison. The eleven lines stand 16 pixels apart, from 16 down to
// 176.
void WindowsTest::HelpTextsByteForByte_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("top");
    QTest::addColumn<QByteArray>("bytes");
    // The texts as code page 1252 bytes.
    const struct {
        const char* label;
        int top;
        // A hex escape takes in all the hex digits that follow it. The literal is therefore split
        // between \xFC and "bertragung", whose first two letters would be read as digits; \xE4
        // before "ngerung" needs no split.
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
    TempFolder directory;
    FormsUnderTest forms;
    // The label is looked up by object name in the window built for this row; it need not be shown
    // for its text and position to be read.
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
    // A row without a control is the window itself.
    for (const layout::Window* design : Designs()) {
        const QString window = Named(design->name);
        QTest::newRow(qPrintable(window)) << window << QString();
        // Accepts each control, so a control added to a design gets its row without a change here.
        // Tags read "Form2" for a window and "Form2 BitBtn1" for a control.
        AddControlRows(*design, [](const layout::Control&) { return true; });
    }
}

void WindowsTest::DesignedGeometry() {
    QFETCH(QString, window);
    QFETCH(QString, control);
    TempFolder directory;
    FormsUnderTest forms;
    const layout::Window& design = DesignOf(window);
    QWidget* shown = FormNamed(window);
    QVERIFY(shown != nullptr);
    shown->show();
    // The frame that the window manager puts round a window counts in frameGeometry, and it is
    // known only once the window is on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(shown));

    if (control.isEmpty()) {
        const layout::Rect& outer = design.outer;
        QCOMPARE(shown->frameGeometry(), QRect(outer.left, outer.top, outer.width, outer.height));
        QCOMPARE(shown->windowTitle(), Shown(design.caption));
        QCOMPARE(shown->palette().color(QPalette::Window), BackgroundOf(design));
        return;
    }
    const layout::Control& designed = layout::ControlNamed(design, control.toStdString());
    auto* widget = shown->findChild<QWidget*>(control);
    QVERIFY(widget != nullptr);
    // Relative to the client area, below the menu bar where there is one.
    const QWidget* client = window == "Form1" ? Form1->centralWidget() : shown;
    // geometry() and pos() count from the parent, so the parent is checked first; under another
    // one the same numbers would mean another place.
    QCOMPARE(widget->parentWidget(), client);
    const layout::Rect& rect = designed.rect;
    // A label is as wide as its text; only its corner is designed.
    const bool sized = rect.width > 0;
    // Without a designed size both sides get the same empty QSize and only the corner counts: a
    // label designed at 24,16 passes at 24,16 however wide its text makes it.
    const QRect placed = sized ? widget->geometry() : QRect(widget->pos(), QSize());
    const QRect expected = sized ? QRect(rect.left, rect.top, rect.width, rect.height)
                                 : QRect(QPoint(rect.left, rect.top), QSize());
    QCOMPARE(placed, expected);
    QCOMPARE(ShownTextOf(*widget), Shown(layout::ShownText(designed)));
    // The caption as it is stored, too. The check before it drops the ampersand and could not tell
    // whether the access key sits on the designed letter; a label is expected without one.
    QCOMPARE(TextOf(*widget),
             Shown(designed.kind == layout::Kind::Label
                       ? layout::ShownText(designed)
                       : layout::WithAccessKey(layout::ShownText(designed), designed.accessKey)));
    if (auto* button = qobject_cast<QPushButton*>(widget); button && design.buttonText) {
        // Set on the button itself, not the style's colour by chance.
        const layout::Colour& text = *design.buttonText;
        QVERIFY(button->palette().isBrushSet(QPalette::Active, QPalette::ButtonText));
        QCOMPARE(button->palette().color(QPalette::ButtonText),
                 QColor(text.red, text.green, text.blue));
    }
    // Controls keep their places when the window grows or shrinks.
    shown->resize(shown->width() + 40, shown->height() - 20);
    // Compared with the design again and not with the place measured before, after a change of 40
    // pixels in width and 20 in height.
    QCOMPARE(sized ? widget->geometry() : QRect(widget->pos(), QSize()), expected);
}

void WindowsTest::DefaultAndCancelButtons_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    // The main window's buttons answer Enter when they have the focus (see
    // the tab order); a dialog's default button answers it from anywhere.
    for (const layout::Window* design :
         {&layout::InterfaceDialog, &layout::HelpWindow, &layout::InfoWindow}) {
        AddControlRows(*design, [](const layout::Control& control) {
            // What passes is looked up as a QPushButton by the test, so a new kind of control in
            // these windows has to be kept out here as well.
            return control.kind != layout::Kind::Label && control.kind != layout::Kind::RadioButton;
        });
    }
}

void WindowsTest::DefaultAndCancelButtons() {
    QFETCH(QString, window);
    QFETCH(QString, control);
    TempFolder directory;
    FormsUnderTest forms;
    const layout::Control& designed = layout::ControlNamed(DesignOf(window), control.toStdString());
    QWidget* shown = FormNamed(window);
    auto* button = shown->findChild<QPushButton*>(control);
    QVERIFY(button != nullptr);
    QCOMPARE(button->isDefault(), designed.isDefault);
    // A button that is neither default nor cancel has no key to answer, so its row ends with the
    // check that it is not the default.
    if (!designed.isDefault && !designed.isCancel) return;

    shown->show();
    QVERIFY(ShowAndActivate(*shown));
    bool pressed = false;
    connect(button, &QPushButton::clicked, this, [&pressed] { pressed = true; });
    // From a control that is neither, where there is one.
    for (QWidget* other : shown->findChildren<QWidget*>()) {
        // Takes the first other child that Tab can reach. In a window with no such child the loop
        // changes nothing, and the focus stays where activation put it.
        if (other != button && other->focusPolicy() & Qt::TabFocus) {
            other->setFocus();
            break;
        }
    }
    // The key goes to the focused widget, so the window has to carry it to the button. Enter is
    // tried for a default button, and Esc for one that is only the cancel button.
    QTest::keyClick(QApplication::focusWidget(),
                    designed.isDefault ? Qt::Key_Return : Qt::Key_Escape);
    QVERIFY(pressed);
}

void WindowsTest::MainMenu() {
    TempFolder directory;
    FormsUnderTest forms;
    // Each item as "parent/caption", the bar's own with no parent, in order.
    QStringList designed;
    // The design lists the menu flat, while the built menu is walked as a tree below. The lists
    // agree only if each entry of the bar is followed directly by the items of its own menu.
    for (const layout::MenuItem& item : layout::MainWindow.menu) {
        designed << Named(item.parent) + QLatin1Char('/') +
                        Shown(layout::WithAccessKey(item.caption, item.accessKey));
    }
    QStringList built;
    for (QAction* top : Form1->MainMenu1->actions()) {
        built << QLatin1Char('/') + top->text();
        if (QMenu* sub = top->menu()) {
            // The object name of the menu serves as the parent's name: Parameter1 gives a slash
            // and its caption first, then "Parameter1/" and a caption for each of its items. The
            // walk goes one level below the bar.
            for (QAction* item : sub->actions())
                built << sub->objectName() + QLatin1Char('/') + item->text();
        }
    }
    QCOMPARE(built, designed);
    // Exactly one ampersand means that the item has an access key and that no second or doubled
    // one has slipped in.
    for (const QString& item : built) QVERIFY2(item.count(QLatin1Char('&')) == 1, qPrintable(item));
    for (const layout::MenuItem& item : layout::MainWindow.menu) {
        // Looks at all depths below the menu bar, so items inside a menu are found by name as
        // well.
        QVERIFY2(Form1->MainMenu1->findChild<QObject*>(Named(item.name)) != nullptr,
                 item.name.data());
    }
}

void WindowsTest::TabOrder_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QStringList>("walked");
    // The first name stands again at the end: three stops need four entries to show that Tab comes
    // round.
    QTest::newRow("Form1") << "Form1" << QStringList{"Button1", "Edit1", "BitBtn1", "Button1"};
    // Of two radio buttons only the checked one is a tab stop; the arrow
    // keys move between them.
    QTest::newRow("Form2") << "Form2"
                           << QStringList{"RadioButton1", "BitBtn1", "BitBtn2", "RadioButton1"};
}

void WindowsTest::TabOrder() {
    QFETCH(QString, window);
    QFETCH(QStringList, walked);
    QStringList order;
    // The order from the design holds all the controls that can take the focus, both radio buttons
    // included. It is compared with Qt's focus chain, while "walked" is compared with what the Tab
    // key really visits.
    for (const layout::Control* control : layout::TabOrder(DesignOf(window))) {
        order << Named(control->name);
    }
    TempFolder directory;
    // Makes RadioButton1 the checked one, and so the first stop that the row for Form2 expects.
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
    // Follows the chain from the focused control and leaves out widgets that take no focus, such
    // as labels. The chain is a ring, so with too few controls the names repeat and the comparison
    // fails; the loop still ends at the designed count.
    for (QWidget* w = QApplication::focusWidget(); chain.size() < order.size();
         w = w->nextInFocusChain()) {
        if (w->focusPolicy() != Qt::NoFocus) chain << w->objectName();
    }
    QCOMPARE(chain, order);

    // The window opens with the first control focused (the dialog with the
    // checked one); Tab walks the rest and comes round again.
    QStringList visited{QApplication::focusWidget()->objectName()};
    // Each Tab goes to whatever has the focus by then, so one wrong step shifts the rest of the
    // list and shows in the comparison.
    while (visited.size() < walked.size()) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, walked);
    // Down moves from one radio button to the other and checks it.
    if (shown == Form2) {
        QTest::keyClick(Form2->RadioButton1, Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), Form2->RadioButton2);
        // The arrow key has to set the interface just as a click does, not merely move the mark.
        QCOMPARE(PortNumber, 2);
    }
}

void WindowsTest::EnterOnlyOnDownloadStarten() {
    TempFolder directory;
    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());
    int clicks = 0;
    connect(Form1->Button1, &QPushButton::clicked, this, [&clicks] { ++clicks; });
    // In the status field Enter does nothing, and no button looks default.
    Form1->Edit1->setFocus();
    QVERIFY(!Form1->Button1->isDefault());
    QVERIFY(!Form1->BitBtn1->isDefault());
    QTest::keyClick(Form1->Edit1, Qt::Key_Return);
    // Return and the Enter of the number pad are two different key codes, so both are tried.
    QTest::keyClick(Form1->Edit1, Qt::Key_Enter);
    QCOMPARE(clicks, 0);
    // BitBtn1 is the other button that Enter could reach; a press of it would show as a request to
    // cancel.
    QCOMPARE(CancelRequested, 0);
    QVERIFY(Form1->Edit1->text().isEmpty());
    // With the focus on the button, it does. A download on an interface that
    // leads nowhere ends at once with the port's box.
    BoardFixture board;
    // Uses the interface in force at this moment, whichever number the windows were built with, so
    // the download cannot reach a real port.
    LinkNowhere(board, PortNumber);
    DialogAnswerer answerer;
    FastTicker ticker;
    Form1->Button1->setFocus();
    QTest::keyClick(Form1->Button1, Qt::Key_Return);
    // One press gives one click, and the download it started has already ended when keyClick
    // returns.
    QCOMPARE(clicks, 1);
}

void WindowsTest::ScaledWithTheScreen_data() {
    QTest::addColumn<QString>("window");
    for (const layout::Window* design : Designs()) {
        const QString window = Named(design->name);
        QTest::newRow(qPrintable(window)) << window;
    }
}

// Run also with QT_SCALE_FACTOR 1.25, 1.5, 1.75 and 2 (ctest): the design's logical
// geometry drawn at that many device pixels, in a font that scales, every
// caption and label whole.
void WindowsTest::ScaledWithTheScreen() {
    QFETCH(QString, window);
    TempFolder directory;
    FormsUnderTest forms;
    QWidget* shown = FormNamed(window);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown));
    const QByteArray asked = qgetenv("QT_SCALE_FACTOR");
    // The factor comes from the environment of the test run and is 1 when the variable is not set.
    const qreal factor = asked.isEmpty() ? 1.0 : asked.toDouble();
    // Makes sure that Qt has applied the factor; the checks that follow would otherwise prove
    // nothing about scaling.
    QCOMPARE(shown->devicePixelRatioF(), factor);
    const QPixmap picture = shown->grab();
    // The picture counts device pixels and the window logical ones: at a factor of 1.25, a window
    // of 400 by 300 has to give 500 by 375.
    QCOMPARE(picture.size(), (QSizeF(shown->size()) * factor).toSize());
    for (QWidget* widget : shown->findChildren<QWidget*>()) {
        const QString text = ShownTextOf(*widget);
        // Edit fields, menu bars and plain containers are passed over here, and with them the
        // substitute text that ShownTextOf returns for an unknown kind.
        if (qobject_cast<QLabel*>(widget) == nullptr &&
            qobject_cast<QAbstractButton*>(widget) == nullptr)
            continue;
        if (text.isEmpty()) continue;
        const QFontInfo info(widget->font());
        // A bitmap font drawn above 100 % comes out letter-spaced.
        if (factor > 1.0)
            QVERIFY2(QFontDatabase::isSmoothlyScalable(info.family()), qPrintable(info.family()));
        // Measured without the ampersand, which takes up no room on the screen. Both widths are in
        // logical pixels, so the factor does not enter here.
        const int needed = widget->fontMetrics().horizontalAdvance(text);
        QVERIFY2(widget->width() >= needed, qPrintable(widget->objectName()));
    }
    // Every control wholly inside the window, with the margin to spare.
    const QRect inside =
        shown->rect().adjusted(0, 0, -layout::ControlMargin, -layout::ControlMargin);
    const layout::Window& design = DesignOf(window);
    for (const layout::Control& control : design.controls) {
        auto* widget = shown->findChild<QWidget*>(Named(control.name));
        QVERIFY(widget != nullptr);
        // Brings the control into the coordinates of the whole window. Those of the main window
        // lie in its central widget, below the menu bar, so their own geometry would leave out the
        // height of the bar.
        const QRect placed(widget->mapTo(shown, QPoint()), widget->size());
        // The message gives the last pixel inside the control, since right() is left + width - 1:
        // a control at 10 with a width of 75 is reported as 84.
        QVERIFY2(inside.contains(placed),
                 qPrintable(Named(control.name) + QStringLiteral(" at ") +
                            QString::number(placed.right()) + QLatin1Char(',') +
                            QString::number(placed.bottom()) + QStringLiteral(" in ") +
                            QString::number(shown->width()) + QLatin1Char('x') +
                            QString::number(shown->height())));
    }
}

void WindowsTest::AccessKeys_data() {
    QTest::addColumn<QKeyCombination>("key");
    QTest::addColumn<QString>("then");   // a second key, in the menu that opened
    QTest::addColumn<QString>("opens");  // what the keys must bring about
    // The last column holds the object name of the menu or of a window, or one of the words
    // "quit", "cancel" and "download". AccessKeys branches on these, and what it does not know it
    // takes for the name of a window.
    QTest::newRow("Alt+K opens Konfiguration")
        << QKeyCombination(Qt::AltModifier, Qt::Key_K) << QString() << "Parameter1";
    QTest::newRow("F10 opens the menu")
        << QKeyCombination(Qt::Key_F10) << QString() << "Parameter1";
    QTest::newRow("Alt+K then S opens Schnittstelle")
        << QKeyCombination(Qt::AltModifier, Qt::Key_K) << "S"
        << "Form2";
    QTest::newRow("F10 then S opens Schnittstelle") << QKeyCombination(Qt::Key_F10) << "S"
                                                    << "Form2";
    QTest::newRow("Alt+H opens Hilfe")
        << QKeyCombination(Qt::AltModifier, Qt::Key_H) << QString() << "Form3";
    QTest::newRow("Alt+I opens Info")
        << QKeyCombination(Qt::AltModifier, Qt::Key_I) << QString() << "Form4";
    QTest::newRow("Alt+B ends the program")
        << QKeyCombination(Qt::AltModifier, Qt::Key_B) << QString() << "quit";
    QTest::newRow("Alt+A cancels")
        << QKeyCombination(Qt::AltModifier, Qt::Key_A) << QString() << "cancel";
    QTest::newRow("Alt+D starts a download")
        << QKeyCombination(Qt::AltModifier, Qt::Key_D) << QString() << "download";
}

void WindowsTest::AccessKeys() {
    QFETCH(QKeyCombination, key);
    QFETCH(QString, then);
    QFETCH(QString, opens);
    TempFolder directory;
    BoardFixture board;
    // For the row that starts a download: the interface leads nowhere, so it ends with a box,
    // which the answerer below closes.
    LinkNowhere(board, PortNumber);
    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());
    DialogAnswerer answerer;
    // The ticker and the status history connect to Form1, so they come after the forms; as locals
    // they are also gone before the forms are destroyed.
    FastTicker ticker;
    StatusHistory status;
    QTest::keyClick(Form1, key.key(), key.keyboardModifiers());
    if (!then.isEmpty()) {
        // The second key makes sense only in an open menu, so the test waits up to 2 seconds for
        // it and then sends the key to the menu itself.
        QVERIFY(QTest::qWaitFor([] { return Form1->Parameter1->isVisible(); }, 2000));
        QTest::keyClick(Form1->Parameter1, then.at(0).toLatin1());
    }
    if (opens == "Parameter1") {
        QVERIFY(QTest::qWaitFor([] { return Form1->Parameter1->isVisible(); }, 2000));
        // An open menu is not enough: the bar has to mark the entry that belongs to it as the
        // active one.
        QCOMPARE(Form1->MainMenu1->activeAction(), Form1->Parameter1->menuAction());
    } else if (opens == "quit") {
        QVERIFY(QTest::qWaitFor([] { return !Form1->isVisible(); }, 2000));
    } else if (opens == "cancel") {
        // A button pressed by its key clicks a moment later, as Windows' does.
        QVERIFY(QTest::qWaitFor([] { return CancelRequested == 1; }, 2000));
    } else if (opens == "download") {
        QVERIFY(QTest::qWaitFor([&status] { return !status.texts.isEmpty(); }, 2000));
        // Only the first text is compared, because more may have followed by the time the wait
        // looks.
        QCOMPARE(status.texts.front(), Shown(texts::SearchingController));
    } else {
        QWidget* form = FormNamed(opens);
        QVERIFY(QTest::qWaitFor([form] { return form->isVisible(); }, 2000));
    }
    // For the other rows the status field must not have changed at all, so a key that also set off
    // a download is noticed.
    if (opens != "download") QVERIFY(status.texts.isEmpty());
}

void WindowsTest::AccessKeysUnderlinedOnlyWhileAltIsHeld() {
    TempFolder directory;
    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());
    const std::array<const QWidget*, 3> widgets{Form1->Button1, Form1->BitBtn1, Form1->MainMenu1};
    for (const QWidget* widget : widgets) QVERIFY(!AccessKeysUnderlined(*widget));
    // Pressed and released in two steps, since keyClick would have let go of Alt before the
    // underlines could be checked. The state is checked before, during and after, so underlines
    // that stay on fail too.
    QTest::keyPress(Form1, Qt::Key_Alt, Qt::AltModifier);
    for (const QWidget* widget : widgets) QVERIFY(AccessKeysUnderlined(*widget));
    QTest::keyRelease(Form1, Qt::Key_Alt);
    for (const QWidget* widget : widgets) QVERIFY(!AccessKeysUnderlined(*widget));
}

void WindowsTest::HighContrastPaletteIsFollowed() {
    TempFolder directory;
    FormsUnderTest forms;
    const QPalette before = QApplication::palette();
    // A dark high-contrast scheme: white on black, buttons too.
    QPalette contrast = before;
    for (const auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        contrast.setColor(role, Qt::black);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        contrast.setColor(role, Qt::white);
    // Base and Text replace the black and white set above. With Base different from Button, the
    // comparison below can tell which of the two a window took for its ground.
    contrast.setColor(QPalette::Base, QColor(0, 0, 64));
    contrast.setColor(QPalette::Text, QColor(255, 255, 128));
    // The palette belongs to the whole application, and a failed check returns from the function
    // at once. The destructor puts the old palette back on that path too, so the next case does
    // not start in high contrast.
    struct Restore {
        QPalette palette;
        ~Restore() { QApplication::setPalette(palette); }
    } restore{before};
    // The second pass goes back to the first palette and shows that the windows return to their
    // designed colours, not only that they leave them.
    for (const bool high : {true, false}) {
        QApplication::setPalette(high ? contrast : before);
        for (QWidget* form : {static_cast<QWidget*>(Form1), static_cast<QWidget*>(Form2),
                              static_cast<QWidget*>(Form3), static_cast<QWidget*>(Form4)}) {
            const layout::Window& design = DesignOf(form->objectName());
            const QString where = form->objectName() + (high ? " in high contrast" : "");
            const QColor ground = form->palette().color(QPalette::Window);
            if (high) {
                // A window designed with a background of its own takes the scheme's Base, here the
                // dark blue; one without takes Button, here black.
                QCOMPARE(ground,
                         contrast.color(design.background ? QPalette::Base : QPalette::Button));
            } else {
                QCOMPARE(ground, BackgroundOf(design));
            }
            for (QWidget* widget : form->findChildren<QWidget*>()) {
                const QString which = where + QLatin1Char(' ') + widget->objectName();
                // Labels and radio buttons are drawn straight on the window's ground, so their
                // text is compared with that. A push button has a face of its own and is compared
                // with it instead.
                if (qobject_cast<QLabel*>(widget) || qobject_cast<QRadioButton*>(widget)) {
                    QVERIFY2(widget->palette().color(QPalette::WindowText) != ground,
                             qPrintable(which));
                } else if (auto* button = qobject_cast<QPushButton*>(widget)) {
                    QVERIFY2(button->palette().color(QPalette::ButtonText) !=
                                 button->palette().color(QPalette::Button),
                             qPrintable(which));
                }
            }
        }
    }
}

void WindowsTest::InterfaceDialogFocusOnCheckedButton() {
    TempFolder directory;
    FormsUnderTest forms;
    QVERIFY(forms.ShowMainWindow());
    // COM2 comes a second time to show that the dialog also finds its way back after it has been
    // opened for COM1.
    for (const int port : {2, 1, 2}) {
        // Set directly and not by a click, so the dialog has to read the value afresh each time it
        // opens.
        PortNumber = port;
        Form1->Schnittstelle1->trigger();
        QVERIFY(ShowAndActivate(*Form2));
        QRadioButton* checked = port == 1 ? Form2->RadioButton1 : Form2->RadioButton2;
        QVERIFY(checked->isChecked());
        // The dialog is the same object on each round, and from the second round on it was closed
        // with its cancel button focused. The focus is right only if opening the dialog sets it.
        QCOMPARE(QApplication::focusWidget(), checked);
        // Left from its cancel button, which then had the focus.
        Form2->BitBtn1->setFocus();
        QTest::mouseClick(Form2->BitBtn1, Qt::LeftButton);
        QVERIFY(!Form2->isVisible());
    }
}

// Creates the QApplication that widgets need before the first slot runs.
QTEST_MAIN(WindowsTest)
#include "windows_test.moc"
