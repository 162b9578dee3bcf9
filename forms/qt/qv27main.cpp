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

// Shows a modeless window, or brings it forward when it is already open.
void ShowForm(QWidget& form) {
    form.show();
    form.raise();
    form.activateWindow();
}

}  // namespace

TForm1::TForm1() {
    DesignWindow(*this, layout::MainWindow);

    auto* client = new QWidget(this);
    setCentralWidget(client);
    PlaceControls(*client, layout::MainWindow);
    Button1 = Placed<QPushButton>(*client, "Button1");
    Edit1 = Placed<QLineEdit>(*client, "Edit1");
    BitBtn1 = Placed<QPushButton>(*client, "BitBtn1");
    platform_ = std::make_unique<QtPlatform>(*Edit1);

    // A button in a main window answers Enter only as an auto-default one;
    // Enter presses whichever of the two has the focus, and the first in the
    // tab order has it at the start.
    Button1->setAutoDefault(true);
    BitBtn1->setAutoDefault(true);
    Placed<QWidget>(*client, layout::TabOrder(layout::MainWindow).front()->name)->setFocus();

    // Esc presses the window's cancel button.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, CancelButton(*client, layout::MainWindow),
            &QPushButton::click);

    MainMenu1 = menuBar();
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    PlaceMenu(*MainMenu1, layout::MainWindow);
    Parameter1 = Placed<QMenu>(*MainMenu1, "Parameter1");
    Schnittstelle1 = Placed<QAction>(*MainMenu1, "Schnittstelle1");
    Hilfe1 = Placed<QAction>(*MainMenu1, "Hilfe1");
    Info1 = Placed<QAction>(*MainMenu1, "Info1");
    Beenden1 = Placed<QAction>(*MainMenu1, "Beenden1");
    // F10 opens the menu bar's first menu, whose items the keyboard then
    // chooses, as on Windows.
    auto* menuKey = new QShortcut(QKeySequence(Qt::Key_F10), this);
    menuKey->setContext(Qt::WindowShortcut);
    connect(menuKey, &QShortcut::activated, this,
            [this] { MainMenu1->setActiveAction(Parameter1->menuAction()); });

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm1::BitBtn1Click);
    connect(Schnittstelle1, &QAction::triggered, this, &TForm1::Schnittstelle1Click);
    connect(Hilfe1, &QAction::triggered, this, &TForm1::Hilfe1Click);
    connect(Info1, &QAction::triggered, this, &TForm1::Info1Click);
    connect(Beenden1, &QAction::triggered, this, &TForm1::Beenden1Click);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(layout::TickMs);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    Timer1->start();

    LoadPortSetting();
}

void TForm1::Button1Click() {
    // A click while a download runs returns at once inside the engine.
    ::Button1Click(*platform_);
    // The download's last text is in the field by the time the click is done.
    platform_->ShowStatus();
    if (closing_.DownloadReturned()) close();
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
    if (!closing_.CloseRequested()) {
        event->ignore();
        return;
    }
    event->accept();
    QCoreApplication::exit(0);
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
