// The main window Form1 and the program's start. The window runs a download
// from "Download starten" inside its click handler and supplies the download's
// platform; its one-second Timer1 lowers the download's Countdown; "Abbrechen"
// or Esc raises the cancel flags; the menu opens the other three windows.
// Closing the window during a download asks the download to end at its next
// pass and closes the window once it has.
#pragma once

#include <QMainWindow>
#include <memory>

#include "deferred_close.h"
#include "form_set.h"
#include "qt_platform.h"

class QAction;
class QCloseEvent;
class QLineEdit;
class QMenu;
class QMenuBar;
class QPushButton;
class QTimer;

class TForm1 : public QMainWindow {
    Q_OBJECT

public:
    // Builds the designed window, then loads the port setting, so PortNumber
    // is 1 or 2 before anything is shown.
    TForm1();

    QPushButton* Button1;
    QLineEdit* Edit1;
    QPushButton* BitBtn1;
    QTimer* Timer1;
    QMenuBar* MainMenu1;
    QMenu* Parameter1;
    QAction* Schnittstelle1;
    QAction* Hilfe1;
    QAction* Info1;
    QAction* Beenden1;

public slots:
    void Button1Click();
    void BitBtn1Click();
    void Timer1Timer();
    void Schnittstelle1Click();
    void Hilfe1Click();
    void Info1Click();
    void Beenden1Click();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<QtPlatform> platform_;
    DeferredClose closing_;
};

extern TForm1* Form1;

// CreateForms and DestroyForms make and end the four windows (form_set.h).

// The entry point's work: sets up the application "ZANDRIVOLT", creates the
// windows, shows the main window and runs the event loop until it closes. An
// exception that escapes is shown in an error box titled with the
// application's name, and the result is then non-zero.
int RunApplication(int argc, char** argv);
