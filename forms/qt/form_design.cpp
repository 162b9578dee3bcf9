#include "form_design.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

#include "cp1252.h"

namespace {

// Debian's fonts-wine ships a free "MS Sans Serif" outside fontconfig's
// folders; it is used when present, and the tool runs without it.
constexpr char WineSansSerif[] = "/usr/share/wine/fonts/ms_sans_serif.ttf";
// What takes its place on a screen scaled above 100 %.
constexpr char ScaledFontFamily[] = "Arial";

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
        if (QFontDatabase::families().contains(QString::fromLatin1(layout::FontFamily)))
            return true;
        if (!QFile::exists(QString::fromLatin1(WineSansSerif))) return false;
        return QFontDatabase::addApplicationFont(QString::fromLatin1(WineSansSerif)) >= 0;
    }();
    QFont font;
    font.setStyleHint(QFont::SansSerif);
    if (installed) font.setFamily(QString::fromLatin1(layout::FontFamily));
    // A negative height counts pixels of the characters themselves.
    font.setPixelSize(-layout::FontHeight);
    // Wine's "MS Sans Serif" has bitmaps only, made for 96 dpi sizes: scaled
    // above 100 %, Qt draws them unscaled at scaled glyph positions, and every
    // caption comes out letter-spaced. There an outline font of the same
    // widths takes its place (fontconfig's Arial, Liberation Sans on Debian).
    if (const QScreen* screen = QGuiApplication::primaryScreen();
        screen != nullptr && screen->devicePixelRatio() > 1.0) {
        font.setFamily(QString::fromLatin1(ScaledFontFamily));
        font.setStyleStrategy(QFont::ForceOutline);
    }
    return font;
}

namespace {

QColor Shown(const layout::Colour& colour) { return QColor(colour.red, colour.green, colour.blue); }

QColor BackgroundColour(const layout::Window& design) {
    return design.background ? Shown(*design.background)
                             : QApplication::palette().color(QPalette::Button);
}

// A radio button that takes a click anywhere in its designed rectangle, not
// only on its circle and caption: the rectangle reaches well beyond the
// caption, and a click beside the text means that interface.
class WholeRadioButton : public QRadioButton {
public:
    using QRadioButton::QRadioButton;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// A bitmap button: the platform's glyph for OK or for cancel beside its caption.
QPushButton* NewBitBtn(const QString& caption, QWidget& parent, bool ok) {
    auto* button = new QPushButton(caption, &parent);
    button->setIcon(parent.style()->standardIcon(ok ? QStyle::SP_DialogOkButton
                                                    : QStyle::SP_DialogCancelButton));
    return button;
}

QWidget* NewControl(QWidget& parent, const layout::Control& control) {
    const QString text = FormText(layout::ShownText(control));
    switch (control.kind) {
        case layout::Kind::Button:
            return new QPushButton(text, &parent);
        case layout::Kind::Edit:
            return new QLineEdit(text, &parent);
        case layout::Kind::BitBtnOk:
            return NewBitBtn(text, parent, true);
        case layout::Kind::BitBtnCancel:
            return NewBitBtn(text, parent, false);
        case layout::Kind::RadioButton:
            return new WholeRadioButton(text, &parent);
        case layout::Kind::Label:
            break;
    }
    auto* label = new QLabel(text, &parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

void DesignWindow(QWidget& window, const layout::Window& design) {
    window.setObjectName(ObjectName(design.name));
    window.setWindowTitle(FormText(design.caption));
    window.setFont(DesignedFont());
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, BackgroundColour(design));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    // Top-level windows are placed by their frame's corner.
    const QRect outer(design.outer.left, design.outer.top, design.outer.width, design.outer.height);
    window.move(outer.topLeft());
    window.resize(outer.size());
    window.installEventFilter(new OuterSizeKeeper(window, outer));
}

void PlaceControls(QWidget& parent, const layout::Window& design) {
    for (const layout::Control& control : design.controls) {
        QWidget* widget = NewControl(parent, control);
        widget->setObjectName(ObjectName(control.name));
        const layout::Rect& rect = control.rect;
        if (rect.width > 0) {
            widget->setGeometry(rect.left, rect.top, rect.width, rect.height);
        } else {
            // A label is one line, as wide as its text.
            widget->move(rect.left, rect.top);
            widget->adjustSize();
        }
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            if (control.isDefault) button->setDefault(true);
            if (design.buttonText) {
                QPalette palette = button->palette();
                palette.setColor(QPalette::ButtonText, Shown(*design.buttonText));
                button->setPalette(palette);
            }
        }
    }
    QWidget* previous = nullptr;
    for (const layout::Control* control : layout::TabOrder(design)) {
        QWidget* widget = Placed<QWidget>(parent, control->name);
        if (previous != nullptr) QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}

void PlaceMenu(QMenuBar& bar, const layout::Window& design) {
    const auto opensOthers = [&design](std::string_view name) {
        return std::any_of(design.menu.begin(), design.menu.end(),
                           [name](const layout::MenuItem& item) { return item.parent == name; });
    };
    for (const layout::MenuItem& item : design.menu) {
        QWidget* owner = &bar;
        if (!item.parent.empty()) {
            owner = bar.findChild<QMenu*>(ObjectName(item.parent));
            if (owner == nullptr)
                throw std::out_of_range("menu item before its menu: " + std::string(item.name));
        }
        if (opensOthers(item.name)) {
            auto* menu = new QMenu(FormText(item.caption), owner);
            menu->setObjectName(ObjectName(item.name));
            owner->addAction(menu->menuAction());
        } else {
            auto* action = new QAction(FormText(item.caption), owner);
            action->setObjectName(ObjectName(item.name));
            owner->addAction(action);
        }
    }
}

QPushButton* CancelButton(QWidget& parent, const layout::Window& design) {
    for (const layout::Control& control : design.controls) {
        if (control.isCancel) return Placed<QPushButton>(parent, control.name);
    }
    return nullptr;
}

bool IgnoreEscape(QKeyEvent& event) {
    if (event.key() != Qt::Key_Escape) return false;
    event.ignore();
    return true;
}
