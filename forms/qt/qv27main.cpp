#include "qv27main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTimer>
#include <cstdlib>
#include <exception>

#include "ComMenue.h"
#include "download.h"
#include "form_design.h"
#include "form_texts.h"
#include "port_setting.h"
#include "qv27info.h"
#include "qvHilfe.h"

TForm1* Form1 = nullptr;

namespace {

constexpr QRect DesignedOuter(349, 195, 353, 270);
constexpr int TickMs = 1000;

QAction* AddMenuAction(QWidget& menu, const char* name, std::string_view caption) {
    auto* action = new QAction(FormText(caption), &menu);
    action->setObjectName(QString::fromLatin1(name));
    menu.addAction(action);
    return action;
}

// Shows a modeless window, or brings it forward when it is already open.
void ShowForm(QWidget& form) {
    form.show();
    form.raise();
    form.activateWindow();
}

}  // namespace

TForm1::TForm1() : Edit1(new QLineEdit), platform_(*Edit1) {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(FormText(formtexts::MainCaption));
    DesignWindow(*this, DesignedOuter, ButtonFace());

    auto* client = new QWidget(this);
    setCentralWidget(client);

    Button1 = new QPushButton(FormText(formtexts::StartDownload), client);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(120, 40, 105, 25);

    Edit1->setParent(client);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(72, 96, 201, 21);

    BitBtn1 = PlaceBitBtn(*client, "BitBtn1", QRect(128, 152, 89, 25), BitBtnKind::Cancel);

    // A button in a main window answers Enter only as an auto-default one;
    // Enter presses whichever of the two has the focus.
    Button1->setAutoDefault(true);
    BitBtn1->setAutoDefault(true);
    setTabOrder(Button1, Edit1);
    setTabOrder(Edit1, BitBtn1);
    Button1->setFocus();

    // "Abbrechen" is the window's cancel button.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, BitBtn1, &QPushButton::click);

    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    Parameter1 = MainMenu1->addMenu(FormText(formtexts::Configuration));
    Parameter1->setObjectName(QStringLiteral("Parameter1"));
    Schnittstelle1 = AddMenuAction(*Parameter1, "Schnittstelle1", formtexts::Interface);
    Hilfe1 = AddMenuAction(*MainMenu1, "Hilfe1", formtexts::Help);
    Info1 = AddMenuAction(*MainMenu1, "Info1", formtexts::Info);
    Beenden1 = AddMenuAction(*MainMenu1, "Beenden1", formtexts::Quit);

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(Schnittstelle1, &QAction::triggered, this, &TForm1::Schnittstelle1Click);
    connect(Hilfe1, &QAction::triggered, this, &TForm1::Hilfe1Click);
    connect(Info1, &QAction::triggered, this, &TForm1::Info1Click);
    connect(Beenden1, &QAction::triggered, this, &TForm1::Beenden1Click);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(TickMs);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1->start();

    LoadPortSetting();
}

void TForm1::Button1Click() {
    // A click while a download runs returns at once inside the engine.
    ::Button1Click(platform_);
    if (closeAfterDownload_ && !DownloadRunning()) {
        closeAfterDownload_ = false;
        close();
    }
}

void TForm1::BitBtn1Click() { RequestCancel(); }

void TForm1::Timer1Timer() { CountdownTick(); }

void TForm1::Schnittstelle1Click() {
    if (PortNumber == 1) {
        Form2->RadioButton1->setChecked(true);
    } else {
        Form2->RadioButton2->setChecked(true);
    }
    ShowForm(*Form2);
}

void TForm1::Hilfe1Click() { ShowForm(*Form3); }

void TForm1::Info1Click() { ShowForm(*Form4); }

void TForm1::Beenden1Click() { close(); }

void TForm1::closeEvent(QCloseEvent* event) {
    if (DownloadRunning()) {
        // The download's loops run inside this very call stack: ask it to end
        // at its next pass (it closes the port and shows nothing more), and
        // close for real once Button1Click has returned.
        RequestShutdown();
        closeAfterDownload_ = true;
        event->ignore();
        return;
    }
    event->accept();
    QCoreApplication::exit(0);
}

void CreateForms() {
    Form1 = new TForm1;
    Form2 = new TForm2;
    Form3 = new TForm3;
    Form4 = new TForm4;
}

void DestroyForms() {
    delete Form4;
    Form4 = nullptr;
    delete Form3;
    Form3 = nullptr;
    delete Form2;
    Form2 = nullptr;
    delete Form1;
    Form1 = nullptr;
}

namespace {

// Qt cannot carry an exception through its event loop, so one thrown by a
// handler is caught where the event is delivered, shown, and ends the run.
class TApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& error) {
            ShowException(error.what());
        } catch (...) {
            ShowException("");
        }
        // A download running in a nested loop ends at its next pass.
        RequestShutdown();
        QCoreApplication::exit(EXIT_FAILURE);
        return false;
    }

    static void ShowException(const char* what) {
        QMessageBox box(QMessageBox::Critical, FormText(formtexts::ApplicationTitle),
                        QString::fromLocal8Bit(what));
        box.exec();
    }
};

}  // namespace

int RunApplication(int argc, char** argv) {
    TApplication application(argc, argv);
    QCoreApplication::setApplicationName(FormText(formtexts::ApplicationTitle));
    QGuiApplication::setDesktopFileName(QStringLiteral("zandrivolt"));
    // Every window closing but the main one leaves the program running.
    QApplication::setQuitOnLastWindowClosed(false);
    int result = EXIT_FAILURE;
    try {
        CreateForms();
        Form1->show();
        result = QApplication::exec();
    } catch (const std::exception& error) {
        TApplication::ShowException(error.what());
        result = EXIT_FAILURE;
    } catch (...) {
        TApplication::ShowException("");
        result = EXIT_FAILURE;
    }
    DestroyForms();
    return result;
}
