// What the Qt window tests share: the driver both toolkits' tests drive the
// windows with (forms_driver.h: a fresh set of the four windows on a clean
// engine, the fast tick, the status field's history), implemented for Qt;
// the folder set-ups of their downloads, a watcher that answers every modal
// box the way an operator would and records what it showed, and a hook on
// one of the status field's texts.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "board_fixture.h"
#include "forms_driver.h"

// A COM entry that leads nowhere: a download on that interface gets the port
// error at once instead of opening some other serial device of the machine.
void LinkNowhere(const BoardFixture& board, int portNumber);

// A download on COM1 ready to start: the firmware lines written, the setting
// file naming COM1, a board with these options behind COM1.
void PrepareDownloadOnCom1(BoardFixture& board, const std::vector<std::string>& lines,
                           const BoardOptions& options = {});
// The same with a firmware file of exactly these bytes.
void PrepareDownloadOnCom1(BoardFixture& board, std::string_view firmware,
                           const BoardOptions& options = {});

// Runs act each time the main window's status field is set to this text
// (code page 1252), inside the change itself: the field is not painted yet,
// and the download has not gone on to its wait. An act that must run after
// the change (a click, a close) posts itself.
void WhenStatusShows(std::string_view text, std::function<void()> act);

// One modal box as the operator saw it.
struct SeenDialog {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    QStringList buttons;
    bool centred;
};

// Answers each modal QMessageBox as soon as it is up, by a key press on the
// box (Enter by default), and keeps what it showed.
class DialogAnswerer : public QObject {
public:
    explicit DialogAnswerer(Qt::Key answer = Qt::Key_Return);
    QList<SeenDialog> seen;
    // "Fehler: Übertragungsfehler" for each box, in order.
    QStringList Summary() const;

private:
    void Look();
    Qt::Key answer_;
    QTimer poll_;
};

// Every text the main window's status field was painted with, in order, each
// once however often it was painted; and for each, how many acknowledgements
// the board had taken when it was first painted.
class PaintedStatus : public QObject {
public:
    using AcknowledgementCount = std::function<int()>;
    explicit PaintedStatus(AcknowledgementCount acknowledgements);
    QStringList texts;
    QList<int> acknowledgementsThen;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AcknowledgementCount acknowledgements_;
};
