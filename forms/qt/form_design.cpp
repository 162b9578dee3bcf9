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
#include <QProxyStyle>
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
constexpr char OutlineFontFamily[] = "Arial";

// Keeps a window's outer size at its design, grown where its controls need
// more room. The frame's size is only known once the window manager has
// framed the window, after it was shown; until then (and for ever where
// there is no frame) the client area is the design.
class OuterSizeKeeper : public QObject {
public:
    OuterSizeKeeper(QWidget& window, const layout::Window& design)
        : QObject(&window),
          design_(design),
          outer_(design.outer.left, design.outer.top, design.outer.width, design.outer.height) {}

    // The controls of the design are in client, inside the window.
    void Holds(QWidget& client) { client_ = &client; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        auto* window = static_cast<QWidget*>(watched);
        if (!fitted_ && (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)) {
            const int extraWidth = window->frameGeometry().width() - window->width();
            const int extraHeight = window->frameGeometry().height() - window->height();
            if (extraWidth > 0 || extraHeight > 0) {
                fitted_ = true;
                window->resize(Grown(
                    *window, QSize(outer_.width() - extraWidth, outer_.height() - extraHeight)));
                window->move(outer_.topLeft());
            }
        }
        if (type == QEvent::Show) window->resize(Grown(*window, window->size()));
        return false;
    }

private:
    // size, widened and heightened until every control lies inside the
    // client area with its margin.
    QSize Grown(QWidget& window, QSize size) const {
        if (client_ == nullptr) return size;
        const layout::Size needed =
            layout::ClientNeeded(design_, layout::DesignDpi, [this](const layout::Control& c) {
                const QWidget* label = client_->findChild<QWidget*>(ObjectName(c.name));
                return label == nullptr ? layout::Size{0, 0}
                                        : layout::Size{label->width(), label->height()};
            });
        const QPoint offset = client_ == &window ? QPoint() : client_->mapTo(&window, QPoint());
        return size.expandedTo(QSize(offset.x() + needed.width, offset.y() + needed.height));
    }

    const layout::Window& design_;
    QRect outer_;
    QWidget* client_ = nullptr;
    bool fitted_ = false;
};

// The operator's colours in place of the design's: a palette that draws
// light text on a dark ground (a high-contrast scheme) is the operator's
// choice, and the design's fixed light grounds would not read with it.
bool OperatorColours(const QPalette& palette) {
    return palette.color(QPalette::WindowText).lightness() >
           palette.color(QPalette::Window).lightness();
}

// Gives the window and its buttons the design's colours, or the
// application palette's in high contrast: the help and info windows take
// its window colours (Base, Text), the others those of buttons.
void ApplyColours(QWidget& window, const layout::Window& design);

// Takes the colours again when the application's palette changes, which
// the application itself hears of.
class ColourFollower : public QObject {
public:
    ColourFollower(QWidget& window, const layout::Window& design)
        : QObject(&window), window_(window), design_(design) {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == QCoreApplication::instance() &&
            event->type() == QEvent::ApplicationPaletteChange)
            ApplyColours(window_, design_);
        return false;
    }

private:
    QWidget& window_;
    const layout::Window& design_;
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
        font.setFamily(QString::fromLatin1(OutlineFontFamily));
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

void ApplyColours(QWidget& window, const layout::Window& design) {
    const QPalette system = QApplication::palette();
    const bool operatorColours = OperatorColours(system);
    QPalette palette = system;
    if (!operatorColours) {
        palette.setColor(QPalette::Window, BackgroundColour(design));
    } else if (design.background) {
        palette.setColor(QPalette::Window, system.color(QPalette::Base));
        palette.setColor(QPalette::WindowText, system.color(QPalette::Text));
    } else {
        palette.setColor(QPalette::Window, system.color(QPalette::Button));
        palette.setColor(QPalette::WindowText, system.color(QPalette::ButtonText));
    }
    window.setPalette(palette);
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        QPalette own = system;
        if (design.buttonText && !operatorColours)
            own.setColor(QPalette::ButtonText, Shown(*design.buttonText));
        button->setPalette(own);
    }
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
    const QString text =
        FormText(control.kind == layout::Kind::Label
                     ? layout::ShownText(control)
                     : layout::WithAccessKey(layout::ShownText(control), control.accessKey));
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
    UseAccessKeyStyle();
    ApplyColours(window, design);
    window.setAutoFillBackground(true);
    new ColourFollower(window, design);
    // Top-level windows are placed by their frame's corner.
    window.move(design.outer.left, design.outer.top);
    window.resize(design.outer.width, design.outer.height);
    window.installEventFilter(new OuterSizeKeeper(window, design));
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
        }
    }
    ApplyColours(*parent.window(), design);
    // The keeper has no meta-object of its own for findChild to tell it by.
    for (QObject* child : parent.window()->children()) {
        if (auto* keeper = dynamic_cast<OuterSizeKeeper*>(child)) keeper->Holds(parent);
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
            auto* menu =
                new QMenu(FormText(layout::WithAccessKey(item.caption, item.accessKey)), owner);
            menu->setObjectName(ObjectName(item.name));
            owner->addAction(menu->menuAction());
        } else {
            auto* action =
                new QAction(FormText(layout::WithAccessKey(item.caption, item.accessKey)), owner);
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

namespace {

// As Windows does: access keys are underlined only while Alt is held.
class AccessKeyStyle : public QProxyStyle {
public:
    AccessKeyStyle() { QCoreApplication::instance()->installEventFilter(this); }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_UnderlineShortcut) return altHeld_ ? 1 : 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        const auto type = event->type();
        bool held = altHeld_;
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            held = (key->modifiers() & Qt::AltModifier) != 0;
            if (key->key() == Qt::Key_Alt) held = type == QEvent::KeyPress;
        } else if (type == QEvent::ApplicationDeactivate) {
            held = false;
        }
        if (held != altHeld_) {
            altHeld_ = held;
            for (QWidget* window : QApplication::topLevelWidgets()) window->update();
            for (QWidget* widget : QApplication::allWidgets()) widget->update();
        }
        return QProxyStyle::eventFilter(watched, event);
    }

private:
    bool altHeld_ = false;
};

}  // namespace

void UseAccessKeyStyle() {
    if (dynamic_cast<AccessKeyStyle*>(QApplication::style()) == nullptr)
        QApplication::setStyle(new AccessKeyStyle);
}

bool AccessKeysUnderlined(const QWidget& widget) {
    return widget.style()->styleHint(QStyle::SH_UnderlineShortcut, nullptr, &widget) != 0;
}
