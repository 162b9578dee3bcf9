#include "form_design.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QObject>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

#include "cp1252.h"
#include "form_texts.h"

namespace {

constexpr char DesignedFamily[] = "MS Sans Serif";
constexpr int DesignedPixelHeight = 11;
// Debian's fonts-wine ships a free "MS Sans Serif" outside fontconfig's
// folders; it is used when present, and the tool runs without it.
constexpr char WineSansSerif[] = "/usr/share/wine/fonts/ms_sans_serif.ttf";

// Keeps a window's outer size at its design. The frame's size is only known
// once the window manager has framed the window, after it was shown; until
// then (and for ever where there is no frame) the client area is the design.
class OuterSizeKeeper : public QObject {
public:
    OuterSizeKeeper(QWidget& window, const QRect& outer) : QObject(&window), outer_(outer) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        if (!fitted_ && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)) {
            auto* window = static_cast<QWidget*>(watched);
            const int extraWidth = window->frameGeometry().width() - window->width();
            const int extraHeight = window->frameGeometry().height() - window->height();
            if (extraWidth > 0 || extraHeight > 0) {
                fitted_ = true;
                window->resize(outer_.width() - extraWidth, outer_.height() - extraHeight);
                window->move(outer_.topLeft());
            }
        }
        return false;
    }

private:
    QRect outer_;
    bool fitted_ = false;
};

}  // namespace

QString FormText(std::string_view cp1252) { return QString::fromStdString(Cp1252ToUtf8(cp1252)); }

QFont DesignedFont() {
    static const bool installed = [] {
        if (QFontDatabase::families().contains(QString::fromLatin1(DesignedFamily))) return true;
        if (!QFile::exists(QString::fromLatin1(WineSansSerif))) return false;
        return QFontDatabase::addApplicationFont(QString::fromLatin1(WineSansSerif)) >= 0;
    }();
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    if (installed) font.setFamily(QString::fromLatin1(DesignedFamily));
    font.setPixelSize(DesignedPixelHeight);
    return font;
}

void DesignWindow(QWidget& window, const QRect& outer, const QColor& background) {
    window.setFont(DesignedFont());
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, background);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    // Top-level windows are placed by their frame's corner.
    window.move(outer.topLeft());
    window.resize(outer.size());
    window.installEventFilter(new OuterSizeKeeper(window, outer));
}

QColor ButtonFace() { return QApplication::palette().color(QPalette::Button); }

QLabel* PlaceLabel(QWidget& parent, const char* name, int left, int top, std::string_view text) {
    auto* label = new QLabel(FormText(text), &parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    label->adjustSize();
    return label;
}

QPushButton* PlaceBitBtn(QWidget& parent, const char* name, const QRect& geometry, BitBtnKind kind) {
    const bool ok = kind == BitBtnKind::Ok;
    auto* button = new QPushButton(FormText(ok ? formtexts::Ok : formtexts::Cancel), &parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(parent.style()->standardIcon(ok ? QStyle::SP_DialogOkButton
                                                    : QStyle::SP_DialogCancelButton));
    button->setGeometry(geometry);
    return button;
}

bool IgnoreEscape(QKeyEvent& event) {
    if (event.key() != Qt::Key_Escape) return false;
    event.ignore();
    return true;
}
