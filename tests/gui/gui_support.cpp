/*
 * Builds, drives and watches the Qt windows for their tests. The status hooks, the fast tick and
 * the painted-text recorder reach the windows through the global Form1, so the forms have to exist
 * before one of these is made. A change of Edit1 goes to WhenStatusShows and StatusHistory through
 * textChanged, while PaintedStatus notes a text when a paint event arrives for the field.
 * DialogAnswerer polls with a timer of its own, so it still runs inside the nested event loop of a
 * modal box, while the test's own code is blocked.
 */
#include "gui_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTest>
#include <memory>
#include <utility>

#include <filesystem>

#include "cp1252.h"
#include "download.h"
#include "firmware.h"
#include "port_setting.h"
#include "qv27main.h"
#include "test_platform.h"

namespace {

constexpr int PollMs = 5;

}  // namespace

QString Shown(std::string_view cp1252) { return QString::fromStdString(Cp1252ToUtf8(cp1252)); }

QString Titled(std::string_view title, std::string_view text) {
    QString shown = Shown(text);
    // A carriage return in the text becomes a newline, "A\rB" giving "A\nB"; the title is left as
    // it is.
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return Shown(title) + QStringLiteral(": ") + shown;
}

void LinkNowhere(const BoardFixture& board, int portNumber) {
    // The target need not exist, but an entry of this name already in the folder makes
    // create_symlink throw.
    std::filesystem::create_symlink("no-such-device", std::filesystem::path(board.directory()) /
                                                          ("COM" + std::to_string(portNumber)));
}

void PrepareDownloadOnCom1(BoardFixture& board, const std::vector<std::string>& lines,
                           const BoardOptions& options) {
    PrepareDownloadOnCom1(board, JoinLines(lines), options);
}

void PrepareDownloadOnCom1(BoardFixture& board, std::string_view firmware,
                           const BoardOptions& options) {
    board.WriteFile(FirmwareFileName, firmware);
    board.WriteFile(PortSettingFileName, "1\r\n");
    board.StartBoard(1, options);
}

void WhenStatusShows(std::string_view text, std::function<void()> act) {
    const QString shown = Shown(text);
    // With Form1 as the context object the connection ends with the window, so act need not be
    // disconnected.
    QObject::connect(Form1->Edit1, &QLineEdit::textChanged, Form1,
                     [shown, act = std::move(act)](const QString& now) {
                         if (now == shown) act();
                     });
}

FormsUnderTest::FormsUnderTest() {
    ResetEngineForTest();
    CreateForms();
}

FormsUnderTest::~FormsUnderTest() {
    DestroyForms();
    ResetEngineForTest();
}

bool FormsUnderTest::ShowMainWindow() {
    Form1->show();
    Form1->activateWindow();
    return QTest::qWaitForWindowActive(Form1);
}

DialogAnswerer::DialogAnswerer(Qt::Key answer) : answer_(answer) {
    poll_.setInterval(PollMs);
    connect(&poll_, &QTimer::timeout, this, &DialogAnswerer::Look);
    poll_.start();
}

void DialogAnswerer::Look() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Another modal widget, or a box not yet visible, is left to the next poll.
    if (box == nullptr || !box->isVisible()) return;
    SeenDialog dialog{box->windowTitle(), box->text(), box->icon(), {}, false};
    for (QAbstractButton* button : box->buttons()) dialog.buttons << button->text();
    const QPoint screenCentre = box->screen()->availableGeometry().center();
    // Up to 2 pixels across and down together pass, which allows for rounding: (1,1) is centred,
    // (2,1) is not.
    dialog.centred = (box->frameGeometry().center() - screenCentre).manhattanLength() <= 2;
    seen << dialog;
    // Pressed on the box, as the operator would press it: the key must reach
    // the button through the box's default or escape button.
    QTest::keyClick(box, answer_);
}

QStringList DialogAnswerer::Summary() const {
    QStringList summary;
    for (const auto& dialog : seen) summary << dialog.title + QStringLiteral(": ") + dialog.text;
    return summary;
}

struct FastTicker::Timer {
    QTimer timer;
};

FastTicker::FastTicker() : timer_(std::make_unique<Timer>()) {
    timer_->timer.setInterval(1);
    QObject::connect(&timer_->timer, &QTimer::timeout, Form1, &TForm1::Timer1Timer);
    timer_->timer.start();
}

// Defaulted here, where Timer is a complete type that unique_ptr can delete; the tick stops with
// it.
FastTicker::~FastTicker() = default;

struct StatusHistory::Watch {
    QMetaObject::Connection changes;
};

StatusHistory::StatusHistory() : watch_(std::make_unique<Watch>()) {
    watch_->changes =
        QObject::connect(Form1->Edit1, &QLineEdit::textChanged, [this](const QString& text) {
            texts << text;
            if (onText) onText(text);
        });
}

// The handler captures this and has no context object, so it must be cut before the members it
// uses go.
StatusHistory::~StatusHistory() { QObject::disconnect(watch_->changes); }

PaintedStatus::PaintedStatus(AcknowledgementCount acknowledgements)
    : acknowledgements_(std::move(acknowledgements)) {
    Form1->Edit1->installEventFilter(this);
}

bool PaintedStatus::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Form1->Edit1 && event->type() == QEvent::Paint) {
        const QString text = Form1->Edit1->text();
        // Compared with the last entry alone: paints of A, A, B, A are kept as A, B, A.
        if (texts.isEmpty() || texts.back() != text) {
            texts << text;
            acknowledgementsThen << acknowledgements_();
        }
    }
    // Returning false lets the event go on, so the field is still drawn.
    return false;
}
