#include "qt_platform.h"

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <chrono>

#include "activity_wait.h"
#include "form_design.h"
#include "form_texts.h"
#include "pause.h"

namespace {

// A modal box with the one button OK, which Enter and Esc both press. It has
// no parent, so it opens centred on the screen rather than over the window.
void ShowModalBox(QMessageBox::Icon icon, std::string_view caption, std::string_view text) {
    // Windows' message boxes break lines at a carriage return (the cancel text
    // joins its sentences with one); a Qt label breaks them at a line feed.
    QString shown = FormText(text);
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox box(icon, FormText(caption), shown, QMessageBox::NoButton);
    box.setTextFormat(Qt::PlainText);
    QPushButton* ok = box.addButton(FormText(formtexts::Ok), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

QMessageBox::Icon IconOf(layout::BoxIcon icon) {
    return icon == layout::BoxIcon::Error ? QMessageBox::Critical : QMessageBox::Information;
}

}  // namespace

QtPlatform::QtPlatform(QLineEdit& statusField) : statusField_(statusField) {
    showLate_.setSingleShot(true);
    showLate_.setInterval(LateShowMs);
    QObject::connect(&showLate_, &QTimer::timeout, [this] { ShowStatus(); });
}

void QtPlatform::SetStatusText(std::string_view text) {
    // Every text is shown, even one that is replaced before its time came.
    ShowStatus();
    status_.Set(text);
    showLate_.start();
}

void QtPlatform::ShowStatus() {
    const auto text = status_.Take();
    if (!text) return;
    showLate_.stop();
    statusField_.setText(FormText(*text));
    // Show a line that is wider than the field from its start, where the
    // record's length and address are.
    statusField_.setCursorPosition(0);
    statusField_.repaint();
    // The text change also asked the event loop for a paint, which the
    // repaint has made needless: handle that request here, not in the event
    // processing that follows the pause.
    QCoreApplication::sendPostedEvents(statusField_.window(), QEvent::UpdateRequest);
}

void QtPlatform::MessageDlg(std::string_view text, TMsgDlgType kind) {
    ShowStatus();
    const layout::Box& box = layout::BoxOf(kind);
    ShowModalBox(IconOf(box.icon), box.title, text);
}

void QtPlatform::ProcessMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

void QtPlatform::Sleep(int milliseconds) {
    // Showing the text is part of the pause, not added to it.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    ShowStatus();
    PauseUntil(end);
}

void QtPlatform::WaitForActivity(PortHandleType port) { WaitForPortOrEvent(port); }

void QtPlatform::ErrorBox(std::string_view text, std::string_view caption) {
    ShowStatus();
    ShowModalBox(IconOf(layout::BoxIcon::Error), caption, text);
}
