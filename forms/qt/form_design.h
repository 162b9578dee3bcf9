// What the four windows share of their look: the conversion of the tool's
// code page 1252 texts into Qt strings (the one place that does it), the
// designed font, and windows placed at their designed outer rectangle. The
// sizes are those of the original 96 dpi design; controls sit at fixed
// positions in their window's client area and keep them when it is resized.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <string_view>

class QWidget;

// The code page 1252 bytes as a Qt string, byte for byte.
QString FormText(std::string_view cp1252);

// "MS Sans Serif" 11 pixels high where it is installed, otherwise a sans-serif
// font of the same pixel height.
QFont DesignedFont();

// Gives a top-level window the designed font and background colour and opens
// it at outer, frame, caption and menu bar included: once the window manager
// has framed it, the client area is shrunk by the frame's size.
void DesignWindow(QWidget& window, const QRect& outer, const QColor& background);

// The button face colour of the platform's palette, what most windows use.
QColor ButtonFace();

class QKeyEvent;
class QLabel;
class QPushButton;

// For windows that have no cancel button, where Esc does nothing: true (and
// the event ignored) when the key is Esc.
bool IgnoreEscape(QKeyEvent& event);

// The two kinds of bitmap button the windows use: the platform's glyph and
// caption for OK or for cancel.
enum class BitBtnKind { Ok, Cancel };

// A one-line label whose top-left corner is at (left, top) of parent's client
// area, as wide as its text.
QLabel* PlaceLabel(QWidget& parent, const char* name, int left, int top, std::string_view text);

// A button of that kind at geometry in parent's client area.
QPushButton* PlaceBitBtn(QWidget& parent, const char* name, const QRect& geometry, BitBtnKind kind);
