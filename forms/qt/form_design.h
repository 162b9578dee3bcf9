// What the four Qt windows share: the conversion of the tool's code page 1252
// texts into Qt strings (the one place that does it), the designed font, and
// the building of a window, its controls and its menu from the toolkit-free
// design table (form_layout.h). The sizes are the table's pixels at 96 dpi,
// which Qt scales on denser screens; controls sit at fixed positions in their
// window's client area and keep them when it is resized.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>
#include <stdexcept>
#include <string>
#include <string_view>

#include "form_layout.h"

class QKeyEvent;
class QMenuBar;
class QPushButton;

// The code page 1252 bytes as a Qt string, byte for byte.
QString FormText(std::string_view cp1252);

// "MS Sans Serif" 11 pixels high where it is installed, otherwise a sans-serif
// font of the same pixel height.
QFont DesignedFont();

// Gives a top-level window its design's name, caption, font and background
// (the design's colours, or the application palette's while that is a
// high-contrast one, followed when it changes) and opens it at the design's
// outer rectangle, frame, caption and menu bar included: once the window
// manager has framed it, the client area is shrunk by the frame's size. It
// grows where a control would not lie wholly inside with its margin.
void DesignWindow(QWidget& window, const layout::Window& design);

// Creates every control of the design in parent (the window's client area)
// at its designed rectangle, with its name and text (a button's with its
// access key), marks the default button, gives the buttons the design's text
// colour, and chains the focus in the designed tab order.
void PlaceControls(QWidget& parent, const layout::Window& design);

// A design's name ("Button1") as an object name.
inline QString ObjectName(std::string_view name) {
    return QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size()));
}

// The control or menu item of that name that PlaceControls or PlaceMenu
// created in owner; throws std::out_of_range when there is none of that type.
template <class T>
T* Placed(QObject& owner, std::string_view name) {
    T* found = owner.findChild<T*>(ObjectName(name));
    if (found == nullptr)
        throw std::out_of_range("no such control or menu item: " + std::string(name));
    return found;
}

// Fills the menu bar with the design's menu: an item that others open from
// becomes a menu, every other item an action, each named as designed.
void PlaceMenu(QMenuBar& bar, const layout::Window& design);

// The design's cancel button (pressed by Esc) in parent, or nullptr for a
// window that has none.
QPushButton* CancelButton(QWidget& parent, const layout::Window& design);

// For windows that have no cancel button, where Esc does nothing: true (and
// the event ignored) when the key is Esc.
bool IgnoreEscape(QKeyEvent& event);

// Makes the application's style one that underlines the access keys of
// buttons and menus only while Alt is held, as Windows does (DesignWindow
// calls it).
void UseAccessKeyStyle();
// Whether widget's access keys are underlined now.
bool AccessKeysUnderlined(const QWidget& widget);
